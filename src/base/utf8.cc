#include "base/utf8.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/block_masks.h"
#include "base/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellomantix {

#if defined(__SSE2__)
namespace {
__m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
}  // namespace

std::size_t ascii_prefix_length(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Four vectors per step keep the loop branch off the critical path; the
  // 16-byte steps then find the exact position.
  while (n - i >= 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(load16(p + i), load16(p + i + 16)),
                                     _mm_or_si128(load16(p + i + 32), load16(p + i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
  for (; n - i >= 16; i += 16) {
    const int high = _mm_movemask_epi8(load16(p + i));
    if (high != 0) return i + static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(high)));
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return i;
  }
  return n;
}
#else
std::size_t ascii_prefix_length(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
  }
  return text.size();
}
#endif

namespace {

// The bytes at `at` as either one well-formed character or the maximal subpart
// of one: the longest prefix that could still begin a well-formed sequence
// (at least one byte).
struct Sequence {
  std::size_t length;
  bool well_formed;
};

// Allowed range of the second byte for a lead byte; the later bytes are always
// 80..BF. Lead bytes 80..C1 and F5..FF begin nothing.
struct LeadRule {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

LeadRule lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};  // below A0 is overlong
  if (lead == 0xED) return {3, 0x80, 0x9F};  // above 9F is a surrogate
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};  // below 90 is overlong
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // above 8F exceeds U+10FFFF
  return {0, 0, 0};
}

Sequence scan_sequence(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, true};
  const LeadRule rule = lead_rule(lead);
  if (rule.length == 0) return {1, false};
  std::size_t length = 1;
  while (length < rule.length && at + length < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at + length]);
    const unsigned char low = length == 1 ? rule.second_low : 0x80;
    const unsigned char high = length == 1 ? rule.second_high : 0xBF;
    if (byte < low || byte > high) break;
    ++length;
  }
  return {length, length == rule.length};
}

// One well-formed sequence after another, with runs of ASCII skipped many bytes
// at a time.
bool is_valid_utf8_baseline(std::string_view text) {
  std::size_t at = 0;
  while (true) {
    at += ascii_prefix_length(text.substr(at));
    if (at == text.size()) return true;
    do {
      const Sequence sequence = scan_sequence(text, at);
      if (!sequence.well_formed) return false;
      at += sequence.length;
    } while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80);
  }
}

#if defined(PELLOMANTIX_AVX2_BLOCKS)
// The AVX2 form checks 32 bytes at once, without a branch per character, so that
// text with many non-ASCII characters is checked as fast as ASCII. Every
// ill-formed pair of adjacent bytes sets at least one bit in all three tables
// below: of the first byte's high half, of its low half, and of the second
// byte's high half; the AND of the three is nonzero exactly for those pairs.
// What a pair cannot show, the third and fourth bytes of a sequence, is checked
// by comparing where continuations must be with where two of them follow each
// other.
constexpr std::uint8_t kTooShort = 1 << 0;   // a lead byte, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4, then 90..BF; F5..FF, then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0 or C1, then a continuation
// F5..FF, then 80..8F; F0, then 80..8F (overlong): the two share a bit, since
// their first bytes' low halves never meet.
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;
// Two continuations: right only where the second is a sequence's third or fourth byte.
constexpr std::uint8_t kTwoContinuations = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

using NibbleTable = std::array<std::uint8_t, 16>;

constexpr NibbleTable kFirstHigh = {kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTwoContinuations,
                                    kTwoContinuations,
                                    kTwoContinuations,
                                    kTwoContinuations,
                                    kTooShort | kOverlong2,
                                    kTooShort,
                                    kTooShort | kOverlong3 | kSurrogate,
                                    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr NibbleTable kFirstLow = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                   kCarry | kOverlong2,
                                   kCarry,
                                   kCarry,
                                   kCarry | kTooLarge,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000};
constexpr NibbleTable kSecondHigh = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

// Each byte of `nibbles` (0 to 15) replaced by its entry of `table`.
__attribute__((target("avx2"))) __m256i look_up(const NibbleTable& table, __m256i nibbles) {
  const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
  return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(half), nibbles);
}

__attribute__((target("avx2"))) __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// Each byte of `block` replaced by the one `distance` (1 to 3) bytes before it,
// the first ones taken from the end of `previous`.
template <int distance>
__attribute__((target("avx2"))) __m256i bytes_before(__m256i block, __m256i previous) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - distance);
}

// Nonzero bytes where `block`, after `previous`, holds an ill-formed byte.
__attribute__((target("avx2"))) __m256i block_errors(__m256i block, __m256i previous) {
  const __m256i before = bytes_before<1>(block, previous);
  const __m256i pairs = _mm256_and_si256(
      _mm256_and_si256(look_up(kFirstHigh, high_nibbles(before)),
                       look_up(kFirstLow, _mm256_and_si256(before, _mm256_set1_epi8(0x0F)))),
      look_up(kSecondHigh, high_nibbles(block)));
  // The high bit is set where the byte two before is E0 or above, or the byte
  // three before is F0 or above: where a continuation must be that no pair shows.
  const __m256i third = _mm256_subs_epu8(bytes_before<2>(block, previous), _mm256_set1_epi8(0x60));
  const __m256i fourth = _mm256_subs_epu8(bytes_before<3>(block, previous), _mm256_set1_epi8(0x70));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
  return _mm256_xor_si256(must_continue, pairs);
}

// Nonzero bytes where a sequence that begins in the last three bytes of `block`
// needs bytes beyond it.
__attribute__((target("avx2"))) __m256i unfinished_at_end(__m256i block) {
  const __m256i limits = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
  return _mm256_subs_epu8(block, limits);
}

// The state between blocks: the errors so far, the block before and whether it
// left a sequence unfinished.
struct BlockChecker {
  __m256i errors;
  __m256i previous;
  __m256i unfinished;

  __attribute__((target("avx2"))) void check(__m256i block) {
    if (_mm256_movemask_epi8(block) == 0) {
      pass_ascii(block);
      return;
    }
    errors = _mm256_or_si256(errors, block_errors(block, previous));
    unfinished = unfinished_at_end(block);
    previous = block;
  }

  // ASCII after the blocks so far, ending with `last`: right unless the block
  // before left a sequence unfinished.
  __attribute__((target("avx2"))) void pass_ascii(__m256i last) {
    errors = _mm256_or_si256(errors, unfinished);
    unfinished = _mm256_setzero_si256();
    previous = last;
  }
};

__attribute__((target("avx2"))) bool is_valid_utf8_avx2(std::string_view text) {
  BlockChecker checker{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  const std::size_t whole = text.size() / 32 * 32;
  std::size_t i = 0;
  // Two blocks at a time while they are ASCII, the common case, with one test.
  for (; whole - i >= 64; i += 64) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
    const __m256i second =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(first, second)) == 0) {
      checker.pass_ascii(second);
      continue;
    }
    checker.check(first);
    checker.check(second);
  }
  for (; i < whole; i += 32) {
    checker.check(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i)));
  }
  // The rest, padded with NULs (ASCII), which also end whatever sequence the
  // last bytes began: an unfinished one shows as an error.
  alignas(32) char rest[32] = {};
  if (text.size() > whole) std::memcpy(rest, text.data() + whole, text.size() - whole);
  checker.check(_mm256_load_si256(reinterpret_cast<const __m256i*>(rest)));
  return _mm256_testz_si256(checker.errors, checker.errors) != 0;
}
#endif

}  // namespace

namespace detail {

std::vector<Utf8Check> runnable_utf8_checks() {
  return runnable_forms<Utf8Check>(PELLOMANTIX_AVX2_FORM(is_valid_utf8_avx2),
                                   is_valid_utf8_baseline);
}

}  // namespace detail

namespace {
// Chosen once, when the library is loaded.
const detail::Utf8Check chosen_check = detail::runnable_utf8_checks().front();
}  // namespace

bool is_valid_utf8(std::string_view text) { return chosen_check(text); }

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Sequence sequence = scan_sequence(bytes, at);
    if (sequence.well_formed) {
      out.append(bytes, at, sequence.length);
    } else {
      out.append(kReplacementCharacterUtf8);
    }
    at += sequence.length;
  }
  return out;
}

}  // namespace pellomantix
