/*
 * Checks the conversion of byte offsets in UTF-8 text to character offsets, and the functions that
 * measure an ASCII prefix and list where characters start. Small texts are compared with offsets
 * worked out by hand. Larger ones are compared with a plain byte-by-byte loop over is_char_start,
 * which serves as the reference rule. The last test runs each fill form the processor supports on
 * random text and watches for writes beyond the permitted slack.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "chunker/byte_to_char.h"
#include "test_text.h"

namespace pellomantix {
namespace {

using testing::utf8;

TEST(ByteToChar, AsciiHasNoTable) {
  // Text of one-byte characters needs no table, because byte and character offsets are equal;
  // empty text counts as such.
  const ByteToChar empty = ByteToChar::from_text("");
  EXPECT_FALSE(empty.char_starts().has_value());
  EXPECT_EQ(empty.char_offset(0), 0u);
  const ByteToChar ascii = ByteToChar::from_text("hello");
  EXPECT_FALSE(ascii.char_starts().has_value());
  EXPECT_EQ(ascii.char_offset(5), 5u);
}

TEST(ByteToChar, TableAndBinarySearch) {
  // Bytes 0 and 1 hold the first character, byte 2 the space and byte 3 the x, so the starts are
  // 0, 2 and 3. Offset 4 is the end of the text and converts to 3, the character count.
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
  // The loop includes text.size(), since the end of the text is a valid offset too. At each
  // boundary, boundaries.size() is still the number of characters that begin before i, which is
  // the expected answer.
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
  // Each turn adds three characters in four bytes, giving 6000 characters. The first one is not
  // ASCII, so the prefix is 0.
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
    // A text has at most one start per byte, and the fill may write up to kCharStartSlack elements
    // past the last start.
    std::vector<std::uint64_t> starts(c.text.size() + kCharStartSlack);
    EXPECT_EQ(fill_char_starts(c.text, starts.data()), c.characters) << c.text;
  }
}

// Every fill that this processor runs (AVX2 and the baseline here) writes the
// rule's starts, on texts of up to several blocks with runs of one-byte
// characters and blocks dense with longer ones, and nothing past its slack.
TEST(ByteToChar, EveryFillFollowsTheRule) {
  const std::vector<detail::CharStartFill> fills = detail::runnable_char_start_fills();
  // With no fills the loops below would check nothing and still pass.
  ASSERT_FALSE(fills.empty());
  // The order matters: the first four pieces hold one-byte characters and the last three hold
  // longer ones, and the rounds select them by index.
  const std::vector<std::string> pieces = {
      "a", " ", "xyz", std::string(64, 'q'), utf8(0xE9), utf8(0x4E2D), utf8(0x1F600)};
  // Texts here stay under 500 bytes, so no real start can equal this marker.
  constexpr std::uint64_t kUnwritten = 0xDEADBEEF;
  std::mt19937 random(1919);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 400;
    // Only one-byte pieces in some rounds, only longer characters in others.
    const std::size_t first = round % 3 == 1 ? 4 : 0;
    // Rounds with remainder 0 draw from pieces 0 to 3, remainder 1 from pieces 4 to 6, and
    // remainder 2 from all seven.
    const std::size_t choices = round % 3 == 0 ? 4 : pieces.size() - first;
    std::string text;
    while (text.size() < length) text += pieces[first + random() % choices];
    std::vector<std::uint64_t> expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (is_char_start(static_cast<unsigned char>(text[i]))) expected.push_back(i);
    }
    for (std::size_t f = 0; f < fills.size(); ++f) {
      std::vector<std::uint64_t> out(expected.size() + kCharStartSlack + 8, kUnwritten);
      // A correct count leaves the size as it was. A wrong one changes it, so the comparison of
      // starts fails.
      out.resize(fills[f](text, out.data()) + kCharStartSlack + 8);
      ASSERT_EQ(std::vector(out.begin(), out.end() - kCharStartSlack - 8), expected)
          << "fill " << f << ", round " << round;
      // The last eight elements lie beyond the slack and must still hold the marker.
      for (std::size_t k = out.size() - 8; k < out.size(); ++k) {
        ASSERT_EQ(out[k], kUnwritten) << "fill " << f << ", round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace pellomantix
