#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "chunker/byte_to_char.h"
#include "chunker/chunker.h"
#include "chunker/tokens.h"
#include "overlap/overlap.h"
#include "strategies/sentence.h"
#include "test_text.h"

namespace pellomantix {
namespace {

using testing::utf8;

struct Expected {
  std::string text;
  std::uint64_t start;
  std::uint64_t end;
};

std::vector<Expected> chunks_of(const std::string& text, std::uint64_t max_tokens,
                                std::uint64_t overlap, std::string_view strategy) {
  Result<ChunkRecords> result = chunk_text(text, max_tokens, overlap, strategy);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  std::vector<Expected> out;
  if (!result.ok()) return out;
  for (std::size_t i = 0; i < result.value().size(); ++i) {
    const ChunkRecord& r = result.value()[i];
    EXPECT_EQ(r.index, i);
    out.push_back({r.text, r.start, r.end});
  }
  return out;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.text == b.text && a.start == b.start && a.end == b.end;
}
std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << "{\"" << e.text << "\", " << e.start << ", " << e.end << "}";
}

TEST(TokenSpans, Table) {
  struct Case {
    std::string text;
    SpanList spans;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\n \r\n", {}},
      {"  hello world  ", {{2, 7}, {8, 13}}},
      {"a" + utf8(0xA0) + "b", {{0, 1}, {3, 4}}},
      {"a" + utf8(0x3000) + "b", {{0, 1}, {4, 5}}},
      {"a" + utf8(0x200B) + "b", {{0, 5}}},
      {"a" + utf8(0x1F) + "b", {{0, 3}}},
      {utf8(0xE9) + " x", {{0, 2}, {3, 4}}},
      {"end", {{0, 3}}},
      {"end ", {{0, 3}}},
      // Block edges: a token that ends the text exactly at, or runs across, 64 bytes.
      {std::string(63, ' ') + "x", {{63, 64}}},
      {std::string(60, ' ') + std::string(70, 'y'), {{60, 130}}},
      {std::string(62, 'z') + utf8(0x3000) + "w", {{0, 62}, {65, 66}}},
      {std::string(63, 'z') + utf8(0x2028) + "w", {{0, 63}, {66, 67}}},
      // A character whose first two bytes decide it, split across two blocks.
      {std::string(63, 'z') + utf8(0xA0) + "w", {{0, 63}, {65, 66}}},
      {std::string(63, 'z') + utf8(0x1680) + "w", {{0, 63}, {66, 67}}},
      {std::string(63, 'z') + utf8(0x2030) + "w", {{0, 67}}},
      {std::string(127, 'z') + utf8(0x3000), {{0, 127}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(token_spans(c.text), c.spans) << "text: " << c.text;
    EXPECT_EQ(SliceTokenCounter(c.text).count_to(c.text.size()), c.spans.size())
        << "text: " << c.text;
  }
}

// Far more tokens than the list is first sized for, each one byte long.
TEST(TokenSpans, ManyShortTokensGrowTheList) {
  std::string text;
  SpanList expected;
  for (std::size_t k = 0; k < 5000; ++k) {
    text += k % 7 == 0 ? "\t" : " ";
    text += 'a';
    expected.push_back({2 * k + 1, 2 * k + 2});
  }
  EXPECT_EQ(token_spans(text), expected);
}

// The masks of one block by the rule itself: ASCII whitespace bytes, and the
// byte pairs that open a multi-byte whitespace character.
detail::BlockMasks plain_block_masks(const unsigned char* p) {
  detail::BlockMasks m{0, 0};
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned char b = p[k];
    const unsigned char next = p[k + 1];
    const bool ws = b == 0x20 || (b >= 0x09 && b <= 0x0D);
    const bool opens = (b == 0xC2 && (next == 0x85 || next == 0xA0)) ||
                       (b == 0xE1 && next == 0x9A) ||
                       (b == 0xE2 && (next == 0x80 || next == 0x81)) || (b == 0xE3 && next == 0x80);
    m.whitespace |= std::uint64_t{ws} << k;
    m.candidates |= std::uint64_t{opens} << k;
  }
  return m;
}

// Every classification that this processor runs (AVX2 and the baseline here)
// agrees with the rule on blocks that mix the bytes that matter, placed at
// every position, also across the two halves and the last byte's neighbour.
TEST(TokenSpans, EveryBlockClassifierFollowsTheRule) {
  const std::vector<detail::BlockClassifier> classifiers = detail::runnable_block_classifiers();
  ASSERT_FALSE(classifiers.empty());
  const unsigned char interesting[] = {0x20, 0x09, 0x0A, 0x0D, 0x0E, 0x08, 0x1F, 0x21,
                                       'a',  0x7F, 0x80, 0x81, 0x85, 0x9A, 0xA0, 0xBF,
                                       0xC2, 0xE1, 0xE2, 0xE3, 0xE4, 0xFF};
  std::uint64_t state = 88172645463325252ull;
  const auto next_random = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 20000; ++round) {
    unsigned char block[65];
    for (unsigned char& b : block) b = interesting[next_random() % sizeof interesting];
    // Every tenth block is plain ASCII, which skips the multi-byte test.
    if (round % 10 == 0) {
      for (unsigned char& b : block) b &= 0x7F;
    }
    const detail::BlockMasks expected = plain_block_masks(block);
    for (std::size_t c = 0; c < classifiers.size(); ++c) {
      const detail::BlockMasks got = classifiers[c](reinterpret_cast<const char*>(block));
      ASSERT_EQ(got.whitespace, expected.whitespace) << "classifier " << c << ", round " << round;
      ASSERT_EQ(got.candidates, expected.candidates) << "classifier " << c << ", round " << round;
    }
  }
}

TEST(TokenSpans, EveryWhiteSpaceCodePointSeparatesAndNoOtherDoes) {
  const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                       0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                       0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                       0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const bool expected = std::find(white.begin(), white.end(), cp) != white.end();
    ASSERT_EQ(is_unicode_whitespace(cp), expected) << std::hex << "U+" << static_cast<unsigned>(cp);
    if (cp == 0 || (cp & 0xFF) == 0x41 || expected) {
      const std::string text = "x" + utf8(cp) + "y";
      ASSERT_EQ(token_spans(text).size(), expected ? 2u : 1u)
          << std::hex << static_cast<unsigned>(cp);
    }
  }
}

TEST(ByteToChar, AsciiHasNoTable) {
  const ByteToChar empty = ByteToChar::from_text("");
  EXPECT_FALSE(empty.char_starts().has_value());
  EXPECT_EQ(empty.char_offset(0), 0u);
  const ByteToChar ascii = ByteToChar::from_text("hello");
  EXPECT_FALSE(ascii.char_starts().has_value());
  EXPECT_EQ(ascii.char_offset(5), 5u);
}

TEST(ByteToChar, TableAndBinarySearch) {
  const std::string text = utf8(0xE9) + " x";
  const ByteToChar map = ByteToChar::from_text(text);
  ASSERT_TRUE(map.char_starts().has_value());
  EXPECT_EQ(*map.char_starts(), (CharStarts{0, 2, 3}));
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> conversions = {
      {0, 0}, {2, 1}, {3, 2}, {4, 3}};
  for (auto [byte, chr] : conversions) EXPECT_EQ(map.char_offset(byte), chr) << byte;
}

TEST(ByteToChar, MatchesCountOnMixedText) {
  std::string text;
  for (char32_t cp : {U'a', U'\u00e9', U'\u4e2d', U'\U0001F600', U' ', U'z', U'\u0301'}) {
    for (int k = 0; k < 40; ++k) testing::append_utf8(text, cp);
  }
  const ByteToChar map = ByteToChar::from_text(text);
  std::vector<std::uint64_t> boundaries;
  std::vector<std::uint64_t> expected;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_char_start(static_cast<unsigned char>(text[i]))) {
      ASSERT_EQ(map.char_offset(i), boundaries.size()) << i;
      expected.push_back(boundaries.size());
      boundaries.push_back(i);
    }
  }
  // Converted in groups, the last one short, and also at offsets inside characters.
  for (std::size_t step : {std::size_t{1}, std::size_t{3}}) {
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i <= text.size(); i += step) offsets.push_back(i);
    std::vector<std::uint64_t> converted(offsets.size());
    map.char_offsets(offsets.data(), converted.data(), offsets.size());
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      ASSERT_EQ(converted[k], map.char_offset(offsets[k])) << offsets[k];
    }
  }
  std::vector<std::uint64_t> converted(boundaries.size());
  map.char_offsets(boundaries.data(), converted.data(), boundaries.size());
  EXPECT_EQ(converted, expected);
}

TEST(ByteToChar, AsciiPrefixAndCharacterCount) {
  std::string long_mixed;  // characters of one and two bytes across many 16-byte groups
  for (int k = 0; k < 2000; ++k) long_mixed += utf8(0xE9) + "ab";
  struct Case {
    std::string text;
    std::size_t ascii_prefix, characters;
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"abc", 3, 3},
      {utf8(0xE9), 0, 1},
      // Past one 16-byte step, past four of them, and in the byte-by-byte tail.
      {std::string(40, 'a') + utf8(0xE9), 40, 41},
      {std::string(70, 'a') + utf8(0x4E2D) + "b", 70, 72},
      {std::string(100, 'q'), 100, 100},
      {std::string(64, 'q') + utf8(0x1F600), 64, 65},
      {long_mixed, 0, 6000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_prefix_length(c.text), c.ascii_prefix) << c.text;
    EXPECT_EQ(is_ascii(c.text), c.ascii_prefix == c.text.size()) << c.text;
    std::vector<std::uint64_t> starts(c.text.size());
    EXPECT_EQ(fill_char_starts(c.text, starts.data()), c.characters) << c.text;
  }
}

// Records of more than 128 KiB are mapped rather than taken from the heap; the
// list still grows, moves and ends like any other.
TEST(ChunkText, RecordListLargeEnoughToBeMapped) {
  std::string text;
  const std::size_t count = 20000;  // 20,000 records of 56 bytes or more
  for (std::size_t k = 0; k < count; ++k) text += utf8(0xE9) + "x ";
  Result<ChunkRecords> result = chunk_text(text, 1, 0, "fixed");
  ASSERT_TRUE(result.ok());
  const ChunkRecords records = std::move(result).value();
  ASSERT_EQ(records.size(), count);
  for (std::size_t k = 0; k < count; ++k) {
    ASSERT_EQ(records[k], (ChunkRecord{utf8(0xE9) + "x", 3 * k, 3 * k + 2, k})) << k;
  }
}

TEST(ChunkText, ValidationOrderAndMessages) {
  struct Case {
    std::string text;
    std::uint64_t max_tokens, overlap;
    std::string strategy, message;
  };
  const std::string unknown_fixed =
      "unknown strategy 'Fixed'; supported strategies are 'fixed' and 'sentence'";
  const std::vector<Case> cases = {
      {"a b", 0, 0, "fixed", "max_tokens must be greater than 0"},
      {"a b", 0, 5, "nope", "max_tokens must be greater than 0"},
      {"a b", 3, 3, "fixed", "overlap must be smaller than max_tokens"},
      {"a b", 3, 4, "Fixed", "overlap must be smaller than max_tokens"},
      {"a b", 3, 0, "Fixed", unknown_fixed},
      {"", 3, 0, "Fixed", unknown_fixed},
      {"", 3, 1, "", "unknown strategy ''; supported strategies are 'fixed' and 'sentence'"},
      {"a", 3, 0, " fixed",
       "unknown strategy ' fixed'; supported strategies are 'fixed' and 'sentence'"},
  };
  for (const Case& c : cases) {
    Result<ChunkRecords> result = chunk_text(c.text, c.max_tokens, c.overlap, c.strategy);
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.error().kind, ChunkErrorKind::Value);
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(ChunkText, NoTokensGivesNoChunks) {
  for (const char* text : {"", "   \n\t  "}) {
    for (const char* strategy : {"fixed", "sentence"}) {
      for (std::uint64_t overlap : {0, 1}) {
        EXPECT_TRUE(chunks_of(text, 3, overlap, strategy).empty()) << strategy << overlap;
      }
    }
  }
}

struct ChunkCase {
  const char* name;
  std::string text;
  std::uint64_t max_tokens, overlap;
  std::string strategy;
  std::vector<Expected> chunks;
};

class ChunkTable : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkTable, GivesExpectedChunks) {
  const ChunkCase& c = GetParam();
  EXPECT_EQ(chunks_of(c.text, c.max_tokens, c.overlap, c.strategy), c.chunks);
}

const std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Engine, ChunkTable,
    ::testing::Values(
        ChunkCase{
            "FixedGroups", "a b c d e", 2, 0, "fixed", {{"a b", 0, 3}, {"c d", 4, 7}, {"e", 8, 9}}},
        ChunkCase{"FixedTrimsOuterSpace", "  a  ", 5, 0, "fixed", {{"a", 2, 3}}},
        ChunkCase{"FixedCharacterOffsets",
                  "d" + utf8(0xED) + "a uno",
                  1,
                  0,
                  "fixed",
                  {{"d" + utf8(0xED) + "a", 0, 3}, {"uno", 4, 7}}},
        ChunkCase{"FixedHugeBudget", " x y\nz ", kHuge, 0, "fixed", {{"x y\nz", 1, 6}}},
        ChunkCase{"SentencePacks",
                  "One. Two three. Four.",
                  3,
                  0,
                  "sentence",
                  {{"One. Two three. ", 0, 16}, {"Four.", 16, 21}}},
        ChunkCase{
            "SentenceCutsLongSentence",
            "Hi. A b c d e. Bye.",
            2,
            0,
            "sentence",
            {{"Hi. ", 0, 4}, {"A b", 4, 7}, {"c d", 8, 11}, {"e.", 12, 14}, {"Bye.", 15, 19}}},
        ChunkCase{"SentenceSkipsLoneLineFeed",
                  "Hello\n\nWorld",
                  1,
                  0,
                  "sentence",
                  {{"Hello\n", 0, 6}, {"World", 7, 12}}},
        ChunkCase{"SentenceKeepsLineFeedInside",
                  "Hello\n\nWorld",
                  2,
                  0,
                  "sentence",
                  {{"Hello\n\nWorld", 0, 12}}},
        ChunkCase{
            "SentenceKeepsLeadingSpace", "  Hi there.", 2, 0, "sentence", {{"  Hi there.", 0, 11}}},
        ChunkCase{"SentenceSplitsInsideToken",
                  "Hi?there",
                  1,
                  0,
                  "sentence",
                  {{"Hi?", 0, 3}, {"there", 3, 8}}},
        ChunkCase{"SentenceExactBudgetStaysWhole", "a b c.", 3, 0, "sentence", {{"a b c.", 0, 6}}},
        ChunkCase{"OverlapFixed",
                  "a b c d e f g h i j",
                  4,
                  1,
                  "fixed",
                  {{"a b c", 0, 5}, {"c d e f", 4, 11}, {"f g h i", 10, 17}, {"i j", 16, 19}}},
        ChunkCase{"OverlapNeverPastPreviousStart",
                  "a b c",
                  5,
                  4,
                  "fixed",
                  {{"a", 0, 1}, {"a b", 0, 3}, {"b c", 2, 5}}},
        ChunkCase{"OverlapSentence",
                  "One two. Three four.",
                  3,
                  1,
                  "sentence",
                  {{"One two. ", 0, 9}, {"two. Three four.", 4, 20}}},
        // Sentence boundaries inside one token: the second chunk reaches back to the
        // token's start; the third finds no token beginning inside the second's own
        // span, so it keeps its start inside the token instead of losing "z".
        ChunkCase{"OverlapInsideOneToken",
                  "x?y?z",
                  2,
                  1,
                  "sentence",
                  {{"x?", 0, 2}, {"x?y?", 0, 4}, {"z", 4, 5}}},
        // After a piece of a token, the next chunk begins at its own first token.
        ChunkCase{"OverlapInsideTokenThenSpace",
                  "x?y?z w",
                  2,
                  1,
                  "sentence",
                  {{"x?", 0, 2}, {"x?y?", 0, 4}, {"z", 4, 5}, {"w", 6, 7}}}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST(Overlap, CornerCaseStartsStayOrdered) {
  // Chunks that each lie in the tail of one long token: every start stays inside
  // the text, before the chunk's end and not before the previous unextended start.
  const std::string text = "a?b?c?d?e?f g";
  for (std::uint64_t max_tokens = 2; max_tokens <= 4; ++max_tokens) {
    for (std::uint64_t overlap = 1; overlap < max_tokens; ++overlap) {
      Result<ChunkRecords> plain = chunk_text(text, max_tokens - overlap, 0, "sentence");
      Result<ChunkRecords> extended = chunk_text(text, max_tokens, overlap, "sentence");
      ASSERT_TRUE(plain.ok() && extended.ok());
      ASSERT_EQ(plain.value().size(), extended.value().size());
      for (std::size_t i = 0; i < plain.value().size(); ++i) {
        const ChunkRecord& p = plain.value()[i];
        const ChunkRecord& e = extended.value()[i];
        EXPECT_EQ(e.end, p.end);
        EXPECT_LE(e.start, p.start);
        EXPECT_LT(e.start, e.end);
        if (i > 0) {
          EXPECT_GE(e.start, plain.value()[i - 1].start);
        }
        EXPECT_EQ(e.text, text.substr(e.start, e.end - e.start));
      }
    }
  }
}

TEST(Overlap, OneOrNoSpanUnchanged) {
  const SpanList tokens = {{0, 1}, {2, 3}};
  EXPECT_TRUE(apply_overlap({}, tokens, 1).empty());
  EXPECT_EQ(apply_overlap({{2, 3}}, tokens, 1), (SpanList{{2, 3}}));
}

TEST(SentenceSpans, Table) {
  struct Case {
    std::string text;
    SpanList spans;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"  \t ", {{0, 4}}},
      {"\n\n", {{0, 1}, {1, 2}}},
      {"\r\n\r\n", {{0, 2}, {2, 4}}},
      {"Hello.  World.", {{0, 8}, {8, 14}}},
      {"a\n\nb", {{0, 2}, {2, 3}, {3, 4}}},
      {"Dr. Smith arrived. He sat down.", {{0, 19}, {19, 31}}},
      {"Ask Dr. Smith.", {{0, 14}}},
      {"Ask dr. Smith.", {{0, 8}, {8, 14}}},
      {"Ask (Dr. Smith).", {{0, 9}, {9, 16}}},
      {"Prof. Dr. Smith.", {{0, 16}}},
      {"x?y?z", {{0, 2}, {2, 4}, {4, 5}}},
      {"I met Dr.", {{0, 9}}},
      {"Dr.\nSmith.", {{0, 10}}},
      {"See U.S.A. Today it rains.", {{0, 26}}},
      {"Go to St. Louis. Then Rome.", {{0, 17}, {17, 27}}},
      {"Tea, coffee etc.  More.", {{0, 23}}},
      {"Ask " + utf8(0xA0) + "Dr. Smith.", {{0, 16}}},
      {"Ask " + utf8(0xE9) + "Dr. Smith.", {{0, 10}, {10, 16}}},
  };
  for (const Case& c : cases) EXPECT_EQ(sentence_spans(c.text), c.spans) << "text: " << c.text;
}

TEST(SentenceSpans, AbbreviationMembership) {
  for (std::string_view word : ABBREVIATIONS) EXPECT_TRUE(is_abbreviation(word)) << word;
  for (std::string_view word : {"dr.", "Dr", "(Dr.", "DR.", "U.S.A", "Prof.x", "", "e.g.."}) {
    EXPECT_FALSE(is_abbreviation(word)) << word;
  }
}

TEST(SentenceSpans, TileNonAsciiText) {
  const std::string text = "Über alles. 中文句子。Next one! " + utf8(0x2029) + "Last?";
  const SpanList spans = sentence_spans(text);
  ASSERT_FALSE(spans.empty());
  std::size_t at = 0;
  for (const Span& s : spans) {
    EXPECT_EQ(s.start, at);
    EXPECT_LT(s.start, s.end);
    EXPECT_TRUE(is_char_start(static_cast<unsigned char>(text[s.start])));
    at = s.end;
  }
  EXPECT_EQ(at, text.size());
}

}  // namespace
}  // namespace pellomantix
