#include "chunker/byte_to_char.h"

#include <cstring>

#include "chunker/utf8.h"

namespace pellomantix {

bool is_ascii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const char* p = text.data();
  std::size_t n = text.size();
  // Four words per step keeps the loop branch off the critical path.
  while (n >= 32) {
    std::uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) return false;
    p += 32;
    n -= 32;
  }
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if ((w & kHighBits) != 0) return false;
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

ByteToChar ByteToChar::from_text(std::string_view text) {
  if (is_ascii(text)) return ByteToChar(std::nullopt);
  std::size_t count = 0;
  for (char c : text) count += is_char_start(static_cast<unsigned char>(c));
  // One slot more than needed lets the fill loop store unconditionally.
  CharStarts starts(count + 1);
  std::uint64_t* out = starts.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    *out = i;
    out += is_char_start(static_cast<unsigned char>(text[i]));
  }
  starts.pop_back();
  return ByteToChar(std::move(starts));
}

std::uint64_t ByteToChar::char_offset(std::uint64_t offset) const {
  if (!char_starts_) return offset;
  const CharStarts& table = *char_starts_;
  if (table.empty()) return 0;
  std::size_t base = 0;
  std::size_t size = table.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    if (table[base + half] < offset) base += half;
    size -= half;
  }
  return table[base] < offset ? base + 1 : base;
}

}  // namespace pellomantix
