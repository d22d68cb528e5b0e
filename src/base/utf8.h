// UTF-8: decoding, encoding, the ASCII test, strict validation, and the
// Unicode whitespace test that every split and trim of the engine uses.
// Decoding never reads past the text, even for ill-formed input, so callers
// that only ever see valid UTF-8 stay safe when they don't.
//
// Well-formed UTF-8 is what the Unicode standard defines (Table 3-7): no
// overlong forms, no surrogates, nothing above U+10FFFF. Files must pass it
// before any reader sees them; paths are shown through the lossy form in
// messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellomantix {

// U+FFFD, which stands in for what cannot be decoded, and its UTF-8 form.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementCharacterUtf8 = "\xEF\xBF\xBD";

// U+FEFF at the start of a text, in UTF-8.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
    return {kReplacementCharacter, 1};  // stray continuation byte
  }
  if (length > text.size() - at) return {kReplacementCharacter, 1};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {kReplacementCharacter, 1};
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length};
}

// Writes the UTF-8 form of `cp` (at most U+10FFFF, no surrogate) to `out`, which
// has room for 4 bytes; gives the number of bytes written.
constexpr std::size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The number of bytes before the first one of 0x80 or above (the whole length
// when there is none); examines 16 bytes at a time.
std::size_t ascii_prefix_length(std::string_view text);

// True when every byte of `text` is below 0x80.
inline bool is_ascii(std::string_view text) { return ascii_prefix_length(text) == text.size(); }

// True when all of `text` is well-formed UTF-8 (the empty text included).
bool is_valid_utf8(std::string_view text);

namespace detail {
// The forms of is_valid_utf8 that this build and processor run, fastest first
// (base/cpu.h); is_valid_utf8 uses the first.
using Utf8Check = bool (*)(std::string_view text);
std::vector<Utf8Check> runnable_utf8_checks();
}  // namespace detail

// A copy of `bytes` in which each maximal ill-formed subpart is replaced by one
// U+FFFD, the replacement the Unicode standard recommends.
std::string replace_invalid_utf8(std::string_view bytes);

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
inline bool is_unicode_whitespace(char32_t cp) {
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
