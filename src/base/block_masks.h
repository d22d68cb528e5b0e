// Pieces of the 64-byte block scans (the token scan, the character table, the
// Markdown reader's searches) at the two widths they run at: SSE2, the x86-64 baseline, and AVX2,
// compiled for it alone and called only from functions compiled for it.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace pellomantix {

// The byte flags of `flags` (0xFF or 0) as bits 16k to 16k + 15 of a block's mask.
inline std::uint64_t mask_bits(__m128i flags, int k) {
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(flags))} << (16 * k);
}

// 0xFF for each byte of `v` that is ASCII White_Space: U+0020, and U+0009 to
// U+000D, for which (v - 9) as unsigned is at most 4.
inline __m128i ascii_whitespace_bytes(__m128i v) {
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(0x09));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(0x04)), shifted);
  return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x20)), control);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELLOMANTIX_AVX2_BLOCKS 1

__attribute__((target("avx2"))) inline std::uint64_t mask_bits_avx2(__m256i flags, int k) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(flags))} << (32 * k);
}

__attribute__((target("avx2"))) inline __m256i ascii_whitespace_bytes_avx2(__m256i v) {
  const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8(0x09));
  const __m256i control =
      _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(0x04)), shifted);
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x20)), control);
}

// For each byte value, the positions of its set bits from the lowest, and how many.
struct BitPositions {
  std::uint8_t positions[256][8];
  std::uint8_t count[256];
};

constexpr BitPositions make_bit_positions() {
  BitPositions table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((byte >> bit) & 1)
        table.positions[byte][table.count[byte]++] = static_cast<std::uint8_t>(bit);
    }
  }
  return table;
}

inline constexpr BitPositions kBitPositions = make_bit_positions();

// Writes base + the position of each set bit of `bits`, lowest first, as 64-bit
// values from entry `at` of `out`, and gives the entry after the last: eight
// positions at a time from the table, widened to 64 bits, eight values written
// for each byte of `bits` and the end moved on by its count, without a branch.
// So it writes up to eight entries past the last one. With `kSparse`, for bits
// of which a byte seldom has more than four set (the token boundaries of
// prose), a byte's last four values are written only when it has more than
// four, a branch that such bits seldom take; the writes then run up to four
// entries past the last.
template <bool kSparse>
__attribute__((target("avx2"))) inline std::size_t write_bit_positions_avx2(char* out,
                                                                            std::size_t at,
                                                                            std::uint64_t base,
                                                                            std::uint64_t bits) {
  const __m256i block = _mm256_set1_epi64x(static_cast<long long>(base));
  for (int j = 0; j < 8; ++j) {
    const auto byte = static_cast<unsigned>((bits >> (8 * j)) & 0xFF);
    const __m128i positions =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitPositions.positions[byte]));
    const __m256i offset = _mm256_add_epi64(block, _mm256_set1_epi64x(8 * j));
    char* entry = out + at * sizeof(std::uint64_t);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(entry),
                        _mm256_add_epi64(_mm256_cvtepu8_epi64(positions), offset));
    if (!kSparse || kBitPositions.count[byte] > 4) {
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(entry + 32),
          _mm256_add_epi64(_mm256_cvtepu8_epi64(_mm_srli_si128(positions, 4)), offset));
    }
    at += kBitPositions.count[byte];
  }
  return at;
}
#endif

}  // namespace pellomantix

#endif

// An operation's AVX2 form for runnable_forms (base/cpu.h), or null in a build
// without the AVX2 block scans, where no such form is compiled.
#if defined(PELLOMANTIX_AVX2_BLOCKS)
#define PELLOMANTIX_AVX2_FORM(form) (form)
#else
#define PELLOMANTIX_AVX2_FORM(form) nullptr
#endif
