/*
 * Checks how text is cut into sentence spans, given as half-open byte offsets. A table fixes exact
 * spans for small texts, one test probes the abbreviation lookup by itself, and the last checks
 * that spans tile multi-byte text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "strategies/sentence.h"
#include "test_text.h"

namespace pellomantix {
namespace {

using testing::utf8;

TEST(SentenceSpans, Table) {
  struct Case {
    std::string text;
    SpanList spans;
  };
  // Offsets count bytes, so the no-break space and é take two each. The space ends a word, leaving
  // "Dr." an abbreviation and one span to 16; é joins it, so "éDr." breaks at 10.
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
  // Near misses: membership is exact in case, final full stop and surrounding characters.
  for (std::string_view word : {"dr.", "Dr", "(Dr.", "DR.", "U.S.A", "Prof.x", "", "e.g.."}) {
    EXPECT_FALSE(is_abbreviation(word)) << word;
  }
}

TEST(SentenceSpans, TileNonAsciiText) {
  const std::string text = "Über alles. 中文句子。Next one! " + utf8(0x2029) + "Last?";
  const SpanList spans = sentence_spans(text);
  ASSERT_FALSE(spans.empty());
  // End of the previous span; each start must equal it, which rules out gaps and overlaps.
  std::size_t at = 0;
  for (const Span& s : spans) {
    EXPECT_EQ(s.start, at);
    EXPECT_LT(s.start, s.end);
    EXPECT_TRUE(is_char_start(static_cast<unsigned char>(text[s.start])));
    at = s.end;
  }
  // Without this, a tail left uncovered would pass.
  EXPECT_EQ(at, text.size());
}

}  // namespace
}  // namespace pellomantix
