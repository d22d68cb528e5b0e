#include "chunker/tokens.h"

#include <algorithm>

#include "base/block_masks.h"
#include "base/cpu.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace pellomantix {
namespace detail {

#if defined(__SSE2__)
namespace {

__m128i bytes_equal(__m128i v, unsigned char byte) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte)));
}

// The bytes of `v` that, with the bytes of `next` (one position further), open
// a multi-byte whitespace character.
__m128i whitespace_openings(__m128i v, __m128i next) {
  const __m128i c2 = _mm_and_si128(bytes_equal(v, 0xC2),
                                   _mm_or_si128(bytes_equal(next, 0x85), bytes_equal(next, 0xA0)));
  const __m128i e1 = _mm_and_si128(bytes_equal(v, 0xE1), bytes_equal(next, 0x9A));
  // E2 80 and E2 81, E3 80: the second byte with its lowest bit cleared is 0x80.
  const __m128i e2 = _mm_and_si128(bytes_equal(v, 0xE2),
                                   bytes_equal(_mm_and_si128(next, _mm_set1_epi8(~1)), 0x80));
  const __m128i e3 = _mm_and_si128(bytes_equal(v, 0xE3), bytes_equal(next, 0x80));
  return _mm_or_si128(_mm_or_si128(c2, e1), _mm_or_si128(e2, e3));
}

// The x86-64 baseline: SSE2, 16 bytes at a time.
BlockMasks classify_block_baseline(const char* p) {
  BlockMasks m{0, 0};
  __m128i high = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    m.whitespace |= mask_bits(ascii_whitespace_bytes(v), k);
    high = _mm_or_si128(high, v);
  }
  if (_mm_movemask_epi8(high) == 0) return m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
    m.candidates |= mask_bits(whitespace_openings(v, next), k);
  }
  return m;
}

#if defined(PELLOMANTIX_AVX2_BLOCKS)
// The same classification 32 bytes at a time, for processors that have AVX2;
// compiled for it alone and chosen at run time, so the module still runs on any
// x86-64.
__attribute__((target("avx2"))) __m256i bytes_equal_avx2(__m256i v, unsigned char byte) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(byte)));
}

__attribute__((target("avx2"))) __m256i whitespace_openings_avx2(__m256i v, __m256i next) {
  const __m256i c2 =
      _mm256_and_si256(bytes_equal_avx2(v, 0xC2),
                       _mm256_or_si256(bytes_equal_avx2(next, 0x85), bytes_equal_avx2(next, 0xA0)));
  const __m256i e1 = _mm256_and_si256(bytes_equal_avx2(v, 0xE1), bytes_equal_avx2(next, 0x9A));
  const __m256i e2 =
      _mm256_and_si256(bytes_equal_avx2(v, 0xE2),
                       bytes_equal_avx2(_mm256_and_si256(next, _mm256_set1_epi8(~1)), 0x80));
  const __m256i e3 = _mm256_and_si256(bytes_equal_avx2(v, 0xE3), bytes_equal_avx2(next, 0x80));
  return _mm256_or_si256(_mm256_or_si256(c2, e1), _mm256_or_si256(e2, e3));
}

__attribute__((target("avx2"))) BlockMasks classify_block_avx2(const char* p) {
  BlockMasks m{0, 0};
  __m256i high = _mm256_setzero_si256();
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    m.whitespace |= mask_bits_avx2(ascii_whitespace_bytes_avx2(v), k);
    high = _mm256_or_si256(high, v);
  }
  if (_mm256_movemask_epi8(high) == 0) return m;
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 1));
    m.candidates |= mask_bits_avx2(whitespace_openings_avx2(v, next), k);
  }
  return m;
}
#endif

}  // namespace
#else
namespace {

// Whether the two bytes at a position can begin a multi-byte whitespace character.
constexpr bool opens_whitespace(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xC2:
      return second == 0x85 || second == 0xA0;
    case 0xE1:
      return second == 0x9A;
    case 0xE2:
      return second == 0x80 || second == 0x81;
    case 0xE3:
      return second == 0x80;
    default:
      return false;
  }
}

BlockMasks classify_block_baseline(const char* p) {
  BlockMasks m{0, 0};
  for (unsigned k = 0; k < 64; ++k) {
    const auto b = static_cast<unsigned char>(p[k]);
    const bool ws = b == 0x20 || (b - 0x09u) <= 0x04u;
    const bool lead = opens_whitespace(b, static_cast<unsigned char>(p[k + 1]));
    m.whitespace |= std::uint64_t{ws} << k;
    m.candidates |= std::uint64_t{lead} << k;
  }
  return m;
}

}  // namespace
#endif

std::vector<BlockClassifier> runnable_block_classifiers() {
  return runnable_forms<BlockClassifier>(PELLOMANTIX_AVX2_FORM(classify_block_avx2),
                                         classify_block_baseline);
}

namespace {
// Chosen once, when the library is loaded.
const BlockClassifier chosen_classifier = runnable_block_classifiers().front();
}  // namespace

BlockMasks classify_block(const char* p) { return chosen_classifier(p); }

}  // namespace detail

namespace {

// A block of 64 bytes holds at most 64 token boundaries (starts and ends), so
// at most 32 spans; the writes below may run up to 15 positions past them.
constexpr std::size_t kBoundariesPerBlock = 64 + 16;

// The spans as a flat run of boundaries: token k's start is boundary 2k, its
// end 2k + 1.
void write_boundary(char* spans, std::size_t at, std::size_t value) {
  std::memcpy(spans + at * sizeof value, &value, sizeof value);
}

// Room for one more block of boundaries after the `written` ones. An open
// span's end is written first, so that no unwritten value is copied.
void reserve_block(SpanList& spans, std::size_t written) {
  if (2 * spans.size() - written >= kBoundariesPerBlock) return;
  if (written % 2 == 1) write_boundary(reinterpret_cast<char*>(spans.data()), written, 0);
  spans.resize(std::max(2 * spans.size(), written / 2 + kBoundariesPerBlock));
}

// Writes base + the position of each set bit of `bits`, in order, as the
// boundaries from `at`. The first sixteen go without a test in between (most
// blocks of prose have fewer): the positions after the last real one get values
// that are overwritten later or cut off.
void write_boundaries(char* spans, std::size_t at, std::size_t base, std::uint64_t bits) {
  for (int k = 0; k < 16; ++k) {
    write_boundary(spans, at++, base + static_cast<unsigned>(std::countr_zero(bits)));
    bits &= bits - 1;
    // Hidden from the optimiser, which would otherwise leave the run early once
    // the bits are used up, a branch that a new block mispredicts half the time.
    asm("" : "+r"(bits));
  }
  for (; bits != 0; bits &= bits - 1) {
    write_boundary(spans, at++, base + static_cast<unsigned>(std::countr_zero(bits)));
  }
}

// Token boundaries are where whitespace-ness changes from one byte to the next
// (the text's start counts as whitespace): each block's come from its mask at
// once, and they alternate between starts and ends through the whole text.
template <bool kAvx2>
[[gnu::always_inline]] inline SpanList scan_token_spans(std::string_view text) {
  // Prose averages well over 4 bytes a token; one early size avoids most regrowth.
  // The list's new elements are left unwritten until the scan writes them.
  SpanList spans(text.size() / 5 + kBoundariesPerBlock);
  std::size_t written = 0;
  std::uint64_t before_ws = 1;
  detail::WhitespaceBlocks blocks(text);
  std::size_t base;
  std::uint64_t ws;
  while (blocks.next(base, ws)) {
    reserve_block(spans, written);
    const std::uint64_t changes = ws ^ ((ws << 1) | before_ws);
#if defined(PELLOMANTIX_AVX2_BLOCKS)
    if constexpr (kAvx2) {
      written = write_bit_positions_avx2<true>(reinterpret_cast<char*>(spans.data()), written, base,
                                               changes);
    } else
#endif
    {
      write_boundaries(reinterpret_cast<char*>(spans.data()), written, base, changes);
      written += detail::popcount64(changes);
    }
    before_ws = ws >> 63;
  }
  // A text whose length is a multiple of 64 has no padding to close its last token.
  if (written % 2 == 1) {
    write_boundary(reinterpret_cast<char*>(spans.data()), written++, text.size());
  }
  spans.resize(written / 2);
  return spans;
}

#if defined(PELLOMANTIX_AVX2_BLOCKS)
__attribute__((target("avx2"))) SpanList token_spans_avx2(std::string_view text) {
  return scan_token_spans<true>(text);
}
#endif

SpanList token_spans_baseline(std::string_view text) { return scan_token_spans<false>(text); }

}  // namespace

namespace detail {

std::vector<TokenScan> runnable_token_scans() {
  return runnable_forms<TokenScan>(PELLOMANTIX_AVX2_FORM(token_spans_avx2), token_spans_baseline);
}

}  // namespace detail

namespace {
// Chosen once, when the library is loaded.
const detail::TokenScan chosen_scan = detail::runnable_token_scans().front();
}  // namespace

SpanList token_spans(std::string_view text) { return chosen_scan(text); }

std::size_t SliceTokenCounter::count_to(std::size_t end) {
  std::size_t count = 0;
  bool fresh = true;  // the slice's first byte counts as following whitespace
  while (position_ < end) {
    if (!have_block_ || position_ >= base_ + 64) {
      if (have_block_) before_block_ws_ = ws_ >> 63;
      have_block_ = blocks_.next(base_, ws_);
      if (!have_block_) raise_fault("token slice past the end of the text");
    }
    const auto low = static_cast<unsigned>(position_ - base_);
    const std::size_t high = end - base_ < 64 ? end - base_ : 64;
    const std::uint64_t range = (high == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1) &
                                (~std::uint64_t{0} << low);
    std::uint64_t follows_ws = (ws_ << 1) | before_block_ws_;
    if (fresh) follows_ws |= std::uint64_t{1} << low;
    count += detail::popcount64(~ws_ & follows_ws & range);
    position_ = base_ + high;
    fresh = false;
  }
  return count;
}

}  // namespace pellomantix
