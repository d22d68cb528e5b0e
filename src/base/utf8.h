// UTF-8 decoding and the whitespace test that every split and trim of the
// engine uses. Decoding never reads past the text, even for ill-formed input,
// so callers that only ever see valid UTF-8 stay safe when they don't.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellomantix {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes taken, at least 1
};

// Decodes the character that begins at byte `at` (< text.size()).
inline Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t cp;
  if (lead >= 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else {
    return {0xFFFD, 1};  // stray continuation byte
  }
  if (length > text.size() - at) return {0xFFFD, 1};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length};
}

// True for a byte that begins a character (not a continuation byte).
inline bool is_char_start(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// The start of the character that ends just before byte `pos` (> floor), never below `floor`.
inline std::size_t previous_char_start(std::string_view text, std::size_t pos, std::size_t floor) {
  std::size_t p = pos - 1;
  while (p > floor && !is_char_start(static_cast<unsigned char>(text[p]))) --p;
  return p;
}

namespace detail {
// Bit i set: code point 0x??00 + i is White_Space, for the blocks U+00xx and U+20xx.
struct LowByteTable {
  std::uint64_t bits[4];
  constexpr bool test(unsigned low) const { return (bits[low >> 6] >> (low & 63)) & 1; }
};
inline constexpr LowByteTable kBlock00 = {{(1ull << 0x09) | (1ull << 0x0A) | (1ull << 0x0B) |
                                               (1ull << 0x0C) | (1ull << 0x0D) | (1ull << 0x20),
                                           0, (1ull << (0x85 - 0x80)) | (1ull << (0xA0 - 0x80)),
                                           0}};
inline constexpr LowByteTable kBlock20 = {
    {0x7FFull | (1ull << 0x28) | (1ull << 0x29) | (1ull << 0x2F), 1ull << (0x5F - 0x40), 0, 0}};
}  // namespace detail

// The Unicode White_Space property (25 code points).
inline bool is_whitespace(char32_t cp) {
  if (cp < 0x80) return cp == 0x20 || (cp - 0x09) <= 0x04;
  switch (cp >> 8) {
    case 0x00:
      return detail::kBlock00.test(cp & 0xFF);
    case 0x16:
      return cp == 0x1680;
    case 0x20:
      return detail::kBlock20.test(cp & 0xFF);
    case 0x30:
      return cp == 0x3000;
    default:
      return false;
  }
}

}  // namespace pellomantix
