/*
 * Checks UTF-8 encoding, decoding and validation against each other. The encoder is run over the
 * whole code point range and its output goes through the validator and decoder; the validator's
 * runnable forms are then compared on pseudo-random damaged texts.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace pellomantix {
namespace {

// Every scalar value encodes to well-formed UTF-8 of its length and decodes back.
TEST(EncodeUtf8, EveryScalarValueDecodesBack) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char buffer[4];
    const std::size_t length = encode_utf8(cp, buffer);
    // Length steps up at 0x80, 0x800 and 0x10000: 0x7FF takes two bytes, 0x800 three.
    const std::size_t expected = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    ASSERT_EQ(length, expected) << std::hex << static_cast<unsigned>(cp);
    const std::string_view encoded(buffer, length);
    ASSERT_TRUE(is_valid_utf8(encoded)) << std::hex << static_cast<unsigned>(cp);
    const Decoded decoded = decode_utf8(encoded, 0);
    ASSERT_EQ(decoded.code_point, cp);
    ASSERT_EQ(decoded.length, length);
  }
}

TEST(EncodeUtf8, NamedCharactersAreTheirCodePoints) {
  char buffer[4];
  EXPECT_EQ(std::string_view(buffer, encode_utf8(kReplacementCharacter, buffer)),
            kReplacementCharacterUtf8);
  EXPECT_EQ(std::string_view(buffer, encode_utf8(0xFEFF, buffer)), kByteOrderMark);
}

// The forms agree on mixed texts with a few bytes overwritten or cut short.
TEST(IsValidUtf8, EveryFormAgreesOnDamagedTexts) {
  // Form 0 is the yardstick for the others, so a single form leaves nothing to compare.
  const std::vector<detail::Utf8Check> checks = detail::runnable_utf8_checks();
  if (checks.size() < 2) GTEST_SKIP() << "this processor runs only the baseline form";
  // Mostly values at the edges of encoded lengths and on both sides of the surrogate gap.
  const char32_t characters[] = {'a',    ' ',    0xE9,   0x7FF,   0x800,   0x4E2D,
                                 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x1F600, 0x10FFFF};
  // The fixed seed gives the same texts on every run, so a reported round can be reproduced.
  std::mt19937 random(2029);
  for (int round = 0; round < 50000; ++round) {
    std::string text;
    const std::size_t length = random() % 300;
    while (text.size() < length) {
      char buffer[4];
      text.append(buffer, encode_utf8(characters[random() % std::size(characters)], buffer));
    }
    // Odd rounds overwrite one to three bytes, possibly the same one twice; even rounds stay
    // well-formed unless cut below.
    if (round % 2 == 1 && !text.empty()) {
      for (unsigned k = 1 + random() % 3; k > 0; --k) {
        text[random() % text.size()] = static_cast<char>(random());
      }
    }
    // The remainder is below the size, so at least one byte goes, perhaps mid-character. Round 5
    // is overwritten and cut, round 10 only cut.
    if (round % 5 == 0 && !text.empty()) text.resize(random() % text.size());
    for (std::size_t f = 1; f < checks.size(); ++f) {
      ASSERT_EQ(checks[f](text), checks[0](text)) << "form " << f << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace pellomantix
