// The segmenter layer against Unicode's own sentence-break test data: every line
// must give exactly the file's boundaries, as byte offsets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "reference/rules.h"
#include "strategies/segmenter.h"
#include "test_text.h"

namespace pellomantix {
namespace {

struct TestLine {
  int line_number;
  std::string text;
  std::vector<std::size_t> boundaries;  // byte offsets, 0 and the length included
  bool has_surrogate = false;
};

// Parses "÷ 0001 × 0308 ÷ 0041 ÷ # comment".
TestLine parse_line(int number, const std::string& line) {
  TestLine parsed{number, {}, {}};
  std::istringstream in(line.substr(0, line.find('#')));
  std::string item;
  while (in >> item) {
    if (item == "\xC3\xB7") {  // ÷
      parsed.boundaries.push_back(parsed.text.size());
    } else if (item != "\xC3\x97") {  // ×
      const auto cp = static_cast<char32_t>(std::stoul(item, nullptr, 16));
      if (cp >= 0xD800 && cp <= 0xDFFF) parsed.has_surrogate = true;
      testing::append_utf8(parsed.text, cp);
    }
  }
  return parsed;
}

std::vector<std::size_t> segmenter_boundaries(const std::string& text) {
  std::vector<std::size_t> out;
  for_each_sentence_segment(text, [&](Span s) {
    if (out.empty()) out.push_back(s.start);
    out.push_back(s.end);
  });
  return out;
}

TEST(SentenceBreakConformance, MatchesUnicodeTestFile) {
  const std::string path = std::string(PELLOMANTIX_UNICODE_AUX_DIR) + "/SentenceBreakTest.txt";
  std::ifstream file(path);
  if (!file) GTEST_SKIP() << "no " << path << " (Debian package unicode-data)";
  std::string line;
  int number = 0, checked = 0, skipped = 0;
  while (std::getline(file, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const TestLine test = parse_line(number, line);
    if (test.has_surrogate) {
      ++skipped;  // UTF-8 cannot carry a surrogate code point
      continue;
    }
    EXPECT_EQ(segmenter_boundaries(test.text), test.boundaries)
        << "line " << number << ": " << line;
    ++checked;
  }
  EXPECT_GT(checked, 400);
  std::cout << "[ conformance ] " << checked << " lines checked, " << skipped
            << " skipped (surrogate code points)\n";
}

TEST(Segmenter, EmptyTextHasNoSegments) { EXPECT_TRUE(segmenter_boundaries("").empty()); }

std::vector<std::size_t> windowed_boundaries(const std::string& text, std::size_t window) {
  std::vector<std::size_t> out = {0};
  SentenceSegmenter segmenter(text, window);
  Span s{};
  while (segmenter.next(s)) {
    EXPECT_EQ(s.start, out.back());
    out.push_back(s.end);
  }
  return out;
}

// Texts longer than ICU's 32-bit offsets are segmented in windows; small windows
// must give the same boundaries as one pass whenever every sentence is shorter
// than half a window.
TEST(Segmenter, WindowsGiveTheSameBoundaries) {
  std::string text;
  const char* pieces[] = {"Dr. Smith arrived. ",
                          "He said \"no.\" ",
                          "Then (etc.) 3 more. ",
                          "x?y?z ",
                          "Wait!! ",
                          "e.g. this one\n\n",
                          "The U.S. is big. ",
                          "\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x82",
                          "ok. (1) lower case. ",
                          "End.\r\n",
                          "a\xE2\x80\xA8\x62. "};
  for (int i = 0; i < 400; ++i) text += pieces[(i * 7 + i / 3) % std::size(pieces)];
  const std::vector<std::size_t> whole = segmenter_boundaries(text);
  for (std::size_t window : {64, 65, 100, 257, 1000}) {
    EXPECT_EQ(windowed_boundaries(text, window), whole) << "window " << window;
  }
}

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

// The text goes to ICU in UTF-16 windows, a sentence too long for one from a
// UTF-8 window: the boundaries are ICU's own over UTF-8, as byte offsets,
// across window ends, characters beyond U+FFFF (two units) and long sentences.
TEST(Segmenter, Utf16WindowsGiveIcuUtf8Boundaries) {
  const std::string mixed =
      "Caf\xC3\xA9 ouvert. \xF0\x9F\x98\x80 Smile! \xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x82ok? ";
  const std::string long_sentence = repeated("word \xF0\x9F\x98\x80 ", kUtf16Window + 100);
  const std::vector<std::string> texts = {
      repeated(mixed, 3 * kUtf16Window),
      repeated("Plain ASCII text. ", 2 * kUtf16Window + 7),
      repeated(mixed, kUtf16Window / 2) + long_sentence + ". After. " + repeated(mixed, 5000),
      long_sentence,
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(segmenter_boundaries(text), reference::icu_utf8_boundaries(text))
        << "text of " << text.size();
  }
}

TEST(Segmenter, SentenceLongerThanWindowIsCutOnCharacterBoundaries) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "\xC3\xA9t\xC3\xA9 ";  // one long sentence
  text += "End. Next.";
  const std::vector<std::size_t> cut = windowed_boundaries(text, 33);
  EXPECT_EQ(cut.back(), text.size());
  for (std::size_t b : cut) {
    ASSERT_TRUE(b == text.size() || is_char_start(static_cast<unsigned char>(text[b]))) << b;
  }
}

}  // namespace
}  // namespace pellomantix
