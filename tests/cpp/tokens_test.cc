#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "chunker/tokens.h"
#include "reference/rules.h"
#include "test_text.h"

namespace pellomantix {
namespace {

using testing::utf8;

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

// A small generator, so that the random blocks and texts are the same every run.
struct XorShift {
  std::uint64_t state;
  std::uint64_t operator()() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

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
  XorShift next_random{88172645463325252ull};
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

// Every token scan that this processor runs (AVX2 and the baseline here) gives
// the rule's spans on texts of up to several blocks, from sparse to a boundary
// at every byte, so that every count of boundaries a block can hold occurs.
TEST(TokenSpans, EveryTokenScanFollowsTheRule) {
  const std::vector<detail::TokenScan> scans = detail::runnable_token_scans();
  ASSERT_FALSE(scans.empty());
  const std::vector<std::string> pieces = {" ",          "\t",       "\n",         "a",
                                           "b",          "xyz",      utf8(0xA0),   utf8(0x3000),
                                           utf8(0x2028), utf8(0xE9), utf8(0x1F600)};
  XorShift next_random{2463534242ull};
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = next_random() % 300;
    // Mostly single letters and spaces in some rounds, for the densest blocks.
    const std::size_t choices = round % 3 == 0 ? 4 : pieces.size();
    std::string text;
    while (text.size() < length) text += pieces[next_random() % choices];
    const SpanList expected = reference::token_spans(text);
    for (std::size_t k = 0; k < scans.size(); ++k) {
      ASSERT_EQ(scans[k](text), expected) << "scan " << k << ", text '" << text << "'";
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

}  // namespace
}  // namespace pellomantix
