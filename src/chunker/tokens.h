// Whitespace tokens: maximal runs of characters outside the White_Space set.
// The unit in which max_tokens and overlap count.
//
// The scan classifies 64 bytes at a time into a whitespace bit mask, with AVX2
// where the processor has it (chosen when the library is loaded); only the few
// multi-byte characters whose first two bytes can begin whitespace (U+0085,
// U+00A0, U+1680, U+2000 to U+205F, U+3000) are decoded, and a block without
// any byte above 0x7F is settled by the ASCII test alone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "base/utf8.h"

namespace pellomantix {

namespace detail {

// Masks of the 64 bytes at `p` (bit i for byte i): the ASCII whitespace bytes,
// and in `candidates` the bytes that begin C2 85, C2 A0, E1 9A, E2 80, E2 81 or
// E3 80, the only two-byte openings of multi-byte whitespace. Reads p[0] to p[64].
struct BlockMasks {
  std::uint64_t whitespace;
  std::uint64_t candidates;
};
BlockMasks classify_block(const char* p);

// The ways of this build to compute classify_block that the processor can run,
// fastest first: AVX2 where the processor has it, then the x86-64 baseline
// (SSE2), or plain code elsewhere. classify_block uses the first; tests compare
// them all.
using BlockClassifier = BlockMasks (*)(const char* p);
std::vector<BlockClassifier> runnable_block_classifiers();

// Bit count without a library call (x86-64's baseline has no popcnt instruction).
constexpr unsigned popcount64(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// The whitespace masks of consecutive 64-byte blocks of a text (bit i for the
// byte at base + i); bits past the end of the text are set, as if the text were
// followed by spaces.
class WhitespaceBlocks {
 public:
  explicit WhitespaceBlocks(std::string_view text) : text_(text) {}

  // The next block; false after the last.
  bool next(std::size_t& base, std::uint64_t& ws) {
    const std::size_t n = text_.size();
    if (base_ >= n) return false;
    const char* p = text_.data() + base_;
    std::uint64_t past_end = 0;
    char tail[65];
    // The classification reads one byte past the block, so the last block, full
    // or not, is read from a copy padded with spaces.
    if (n - base_ <= 64) {
      const std::size_t rest = n - base_;
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, p, rest);
      p = tail;
      past_end = rest == 64 ? 0 : ~std::uint64_t{0} << rest;
    }
    BlockMasks m = classify_block(p);
    m.candidates &= ~past_end;
    ws = m.whitespace | carry_ | past_end;
    carry_ = 0;
    for (std::uint64_t c = m.candidates; c != 0; c &= c - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(c));
      const Decoded d = decode_utf8(text_, base_ + k);
      if (!is_unicode_whitespace(d.code_point)) continue;
      const std::uint64_t bits = (std::uint64_t{1} << d.length) - 1;
      ws |= bits << k;
      if (k + d.length > 64) carry_ = bits >> (64 - k);
    }
    base = base_;
    base_ += 64;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t base_ = 0;
  std::uint64_t carry_ = 0;  // whitespace bytes of a character begun in the previous block
};

}  // namespace detail

// Counts the tokens of consecutive slices of one text, each slice counted as a
// text of its own (a token that a slice boundary cuts counts once on each side),
// in one forward pass over the whole text.
class SliceTokenCounter {
 public:
  explicit SliceTokenCounter(std::string_view text) : blocks_(text) {}

  // The tokens of the slice from the end of the previous slice (0 at first) to `end`.
  std::size_t count_to(std::size_t end);

 private:
  detail::WhitespaceBlocks blocks_;
  std::size_t position_ = 0;
  std::size_t base_ = 0;
  std::uint64_t ws_ = 0;
  bool have_block_ = false;
  std::uint64_t before_block_ws_ = 1;  // whether the byte before the block is whitespace
};

// Spans of all tokens of `text`, relative to `text`.
SpanList token_spans(std::string_view text);

namespace detail {
// The ways of this build to compute token_spans that the processor can run,
// fastest first (the boundaries written without a branch with AVX2 where the
// processor has it, then one at a time); token_spans uses the first, tests
// compare them all.
using TokenScan = SpanList (*)(std::string_view text);
std::vector<TokenScan> runnable_token_scans();
}  // namespace detail

}  // namespace pellomantix
