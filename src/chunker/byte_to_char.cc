#include "chunker/byte_to_char.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "base/block_masks.h"
#include "base/cpu.h"
#include "base/utf8.h"

namespace pellomantix {
namespace {

// The scalar step: the starts of text[i, end) from entry `at`; gives the end.
std::size_t fill_bytewise(std::string_view text, std::size_t i, std::uint64_t* out,
                          std::size_t at) {
  for (; i < text.size(); ++i) {
    if (is_char_start(static_cast<unsigned char>(text[i]))) out[at++] = i;
  }
  return at;
}

#if defined(__SSE2__)
// Bit i set when byte i of `v` is a continuation byte (0x80 to 0xBF, which as
// signed bytes are the ones below -64).
unsigned continuation_mask(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
}

// The starts of text[i, end) from entry `at`, sixteen bytes at a time; gives the end.
std::size_t fill_by_sixteen(std::string_view text, std::size_t i, std::uint64_t* out,
                            std::size_t at) {
  const char* p = text.data();
  const std::size_t n = text.size();
  for (; n - i >= 16; i += 16) {
    const unsigned continuations =
        continuation_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (continuations == 0) {
      // Sixteen characters in a row: offsets i to i + 15, two per store.
      __m128i pair =
          _mm_add_epi64(_mm_set1_epi64x(static_cast<long long>(i)), _mm_set_epi64x(1, 0));
      for (int k = 0; k < 8; ++k, at += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), pair);
        pair = _mm_add_epi64(pair, _mm_set1_epi64x(2));
      }
      continue;
    }
    for (unsigned starts = ~continuations & 0xFFFFu; starts != 0; starts &= starts - 1) {
      out[at++] = i + static_cast<unsigned>(std::countr_zero(starts));
    }
  }
  return fill_bytewise(text, i, out, at);
}

std::size_t fill_baseline(std::string_view text, std::uint64_t* out) {
  return fill_by_sixteen(text, 0, out, 0);
}
#else
std::size_t fill_baseline(std::string_view text, std::uint64_t* out) {
  return fill_bytewise(text, 0, out, 0);
}
#endif

#if defined(PELLOMANTIX_AVX2_BLOCKS)
// Bit i set when byte i of the block at `p` is a character start.
__attribute__((target("avx2"))) std::uint64_t char_start_bits_avx2(const char* p) {
  std::uint64_t continuations = 0;
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    continuations |= mask_bits_avx2(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v), k);
  }
  return ~continuations;
}

// The four offsets from `first` on, as one vector.
__attribute__((target("avx2"))) __m256i four_offsets_avx2(std::uint64_t first) {
  return _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(first)),
                          _mm256_set_epi64x(3, 2, 1, 0));
}

// The offsets first to first + 63 from `out`, four per store. The stores between
// the first and the last are aligned to 32 bytes: a store split across two cache
// lines costs both lines, which shows once the table outgrows the cache (the
// first and last stores overlap the others with the same values).
__attribute__((target("avx2"))) void write_run_of_64_avx2(std::uint64_t* out, std::uint64_t first) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), four_offsets_avx2(first));
  // Entries are 8-byte aligned, so the first aligned one is 1 to 4 entries on.
  std::size_t k = (32 - (reinterpret_cast<std::uintptr_t>(out) & 31)) / 8;
  for (__m256i four = four_offsets_avx2(first + k); k + 4 <= 64; k += 4) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + k), four);
    four = _mm256_add_epi64(four, _mm256_set1_epi64x(4));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 60), four_offsets_avx2(first + 60));
}

// Sixty-four bytes at a time: a block of characters of one byte each is 64
// offsets in a row; any other block's starts come from their bits without a
// branch, which may write up to eight entries past the count.
__attribute__((target("avx2"))) std::size_t fill_avx2(std::string_view text, std::uint64_t* out) {
  const std::size_t n = text.size();
  char* const entries = reinterpret_cast<char*>(out);
  std::size_t at = 0;
  std::size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const std::uint64_t starts = char_start_bits_avx2(text.data() + i);
    if (starts != ~std::uint64_t{0}) {
      at = write_bit_positions_avx2<false>(entries, at, i, starts);
      continue;
    }
    write_run_of_64_avx2(out + at, i);
    at += 64;
  }
  return fill_by_sixteen(text, i, out, at);
}
#endif

}  // namespace

namespace detail {

std::vector<CharStartFill> runnable_char_start_fills() {
  return runnable_forms<CharStartFill>(PELLOMANTIX_AVX2_FORM(fill_avx2), fill_baseline);
}

}  // namespace detail

namespace {
// Chosen once, when the library is loaded.
const detail::CharStartFill chosen_fill = detail::runnable_char_start_fills().front();
}  // namespace

std::size_t fill_char_starts(std::string_view text, std::uint64_t* out) {
  return chosen_fill(text, out);
}

ByteToChar ByteToChar::from_text(std::string_view text) {
  if (is_ascii(text)) return ByteToChar(std::nullopt);
  // Room for an entry a byte, sized once (its allocator leaves the entries
  // unwritten), then cut to the count: only the entries written are ever
  // touched, so no pass has to count the characters first.
  CharStarts starts(text.size() + kCharStartSlack);
  starts.resize(fill_char_starts(text, starts.data()));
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

void ByteToChar::char_offsets(const std::uint64_t* offsets, std::uint64_t* out,
                              std::size_t count) const {
  if (!char_starts_ || char_starts_->empty()) {
    for (std::size_t i = 0; i < count; ++i) out[i] = char_offset(offsets[i]);
    return;
  }
  const std::uint64_t* table = char_starts_->data();
  const std::size_t entries = char_starts_->size();
  // The steps of the search depend only on the table's size, so a group shares
  // them; a short last group repeats its first offset in the unused lanes.
  constexpr std::size_t kLanes = 16;
  for (std::size_t first = 0; first < count; first += kLanes) {
    const std::size_t lanes = std::min(kLanes, count - first);
    std::uint64_t wanted[kLanes];
    std::size_t base[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) {
      wanted[k] = offsets[first + (k < lanes ? k : 0)];
      base[k] = 0;
    }
    for (std::size_t size = entries; size > 1;) {
      const std::size_t half = size / 2;
      for (std::size_t k = 0; k < kLanes; ++k) {
        base[k] = table[base[k] + half] < wanted[k] ? base[k] + half : base[k];
      }
      size -= half;
    }
    for (std::size_t k = 0; k < lanes; ++k) {
      out[first + k] = table[base[k]] < wanted[k] ? base[k] + 1 : base[k];
    }
  }
}

}  // namespace pellomantix
