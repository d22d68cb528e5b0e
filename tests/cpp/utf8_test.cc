#include <gtest/gtest.h>

#include <string_view>

#include "base/utf8.h"

namespace pellomantix {
namespace {

// Every scalar value encodes to well-formed UTF-8 of its length and decodes back.
TEST(EncodeUtf8, EveryScalarValueDecodesBack) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char buffer[4];
    const std::size_t length = encode_utf8(cp, buffer);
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

}  // namespace
}  // namespace pellomantix
