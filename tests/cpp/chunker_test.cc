/*
 * Runs chunk_text on short texts and compares the text and character range of each chunk with
 * hand-written tables. The helper chunks_of turns a result into Expected values and checks that
 * record indexes count up from 0, so the tables leave the index out. Separate tests cover a very
 * long record list, the order in which bad arguments are reported, and text without tokens. The
 * parameterized table at the end covers both strategies, with and without overlap.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "chunker/chunker.h"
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
  // The message is read only on failure, since a successful result has no error to show.
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  std::vector<Expected> out;
  // EXPECT_TRUE records the failure but does not stop, so the value must not be touched after an
  // error.
  if (!result.ok()) return out;
  for (std::size_t i = 0; i < result.value().size(); ++i) {
    const ChunkRecord& r = result.value()[i];
    EXPECT_EQ(r.index, i);
    out.push_back({r.text, r.start, r.end});
  }
  return out;
}

// EXPECT_EQ on vectors of Expected needs this comparison, and the stream operator below makes a
// mismatch readable.
bool operator==(const Expected& a, const Expected& b) {
  return a.text == b.text && a.start == b.start && a.end == b.end;
}
std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << "{\"" << e.text << "\", " << e.start << ", " << e.end << "}";
}

// Records of more than 128 KiB are mapped rather than taken from the heap; the
// list still grows, moves and ends like any other.
TEST(ChunkText, RecordListLargeEnoughToBeMapped) {
  std::string text;
  const std::size_t count = 20000;  // 20,000 records of 56 bytes or more
  // Each word is two characters plus a space, three characters in four bytes. With one token per
  // chunk, chunk k covers 3k to 3k + 2, so chunk 1 covers 3 to 5; byte offsets would give 4 to 7.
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
  // The budget is checked first, then the overlap, then the strategy: the second case breaks all
  // three rules and reports the budget. Empty text does not excuse an unknown strategy, and names
  // must match exactly, including case and spaces.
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
      // Both overlaps are valid for a budget of 3, so an empty list comes from the text and not
      // from a rejected argument.
      for (std::uint64_t overlap : {0, 1}) {
        EXPECT_TRUE(chunks_of(text, 3, overlap, strategy).empty()) << strategy << overlap;
      }
    }
  }
}

struct ChunkCase {
  // Becomes the suffix of the test name, so it must be unique in the suite and use only characters
  // GoogleTest accepts.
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

// The largest budget the type can hold, where adding even 1 would wrap around to 0.
const std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

// Overlap counts toward the budget. In OverlapFixed, a budget of 4 with overlap 1 leaves three new
// tokens per chunk: "a b c" comes first, then "c d e f" repeats c. The reach back stops where the
// previous chunk began before its own overlap was added, so OverlapNeverPastPreviousStart ends
// with "b c" and not "a b c". Sentence chunks keep the space after a sentence, as in
// SentencePacks, where "Four." would be a fourth token. A sentence over the budget is cut into
// trimmed token groups.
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

}  // namespace
}  // namespace pellomantix
