// Whitespace tokens: maximal runs of characters outside the White_Space set.
// The unit in which max_tokens and overlap count.
//
// The scan classifies 64 bytes at a time into a whitespace bit mask; only the
// lead bytes of the few multi-byte characters that can be whitespace (U+0085,
// U+00A0, U+1680, U+2000 to U+205F, U+3000) are decoded.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "chunker/types.h"
#include "chunker/utf8.h"

namespace pellomantix {

namespace detail {

// Whitespace mask of the 64 bytes at `p` (bit i for byte i): ASCII whitespace
// bits, plus in `candidates` the lead bytes 0xC2, 0xE1, 0xE2 and 0xE3.
struct BlockMasks {
  std::uint64_t whitespace;
  std::uint64_t candidates;
};
BlockMasks classify_block(const char* p);

// Bit count without a library call (x86-64's baseline has no popcnt instruction).
constexpr unsigned popcount64(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// Calls on_block(base, whitespace_mask) for consecutive 64-byte blocks of `text`;
// bits past the end of the text are set (as if the text were followed by spaces).
template <class OnBlock>
void for_each_whitespace_block(std::string_view text, OnBlock&& on_block) {
  const std::size_t n = text.size();
  std::uint64_t carry = 0;  // whitespace bytes of a character begun in the previous block
  char tail[64];
  for (std::size_t base = 0; base < n; base += 64) {
    const char* p = text.data() + base;
    std::uint64_t past_end = 0;
    if (n - base < 64) {
      const std::size_t rest = n - base;
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, p, rest);
      p = tail;
      past_end = ~std::uint64_t{0} << rest;
    }
    BlockMasks m = classify_block(p);
    m.candidates &= ~past_end;
    std::uint64_t ws = m.whitespace | carry | past_end;
    carry = 0;
    for (std::uint64_t c = m.candidates; c != 0; c &= c - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(c));
      const Decoded d = decode_utf8(text, base + k);
      if (!is_whitespace(d.code_point)) continue;
      const std::uint64_t bits = (std::uint64_t{1} << d.length) - 1;
      ws |= bits << k;
      if (k + d.length > 64) carry = bits >> (64 - k);
    }
    on_block(base, ws);
  }
}

}  // namespace detail

// Calls on_token(Span) for every token of `text`, in order, in one forward pass.
template <class OnToken>
void for_each_token(std::string_view text, OnToken&& on_token) {
  bool in_token = false;
  std::size_t start = 0;
  detail::for_each_whitespace_block(text, [&](std::size_t base, std::uint64_t ws) {
    unsigned pos = 0;
    while (pos < 64) {
      const std::uint64_t wanted = (in_token ? ws : ~ws) & (~std::uint64_t{0} << pos);
      if (wanted == 0) break;
      pos = static_cast<unsigned>(std::countr_zero(wanted));
      if (in_token) {
        on_token(Span{start, base + pos});
      } else {
        start = base + pos;
      }
      in_token = !in_token;
    }
  });
  // A text whose length is a multiple of 64 has no padding to close its last token.
  if (in_token) on_token(Span{start, text.size()});
}

// Spans of all tokens of `text`, relative to `text`.
std::vector<Span> token_spans(std::string_view text);

// The number of tokens of `text`, without building a list.
std::size_t count_tokens(std::string_view text);

}  // namespace pellomantix
