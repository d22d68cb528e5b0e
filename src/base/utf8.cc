#include "base/utf8.h"

#include <bit>
#include <cstddef>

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

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (true) {
    // Runs of ASCII are skipped many bytes at a time.
    at += ascii_prefix_length(text.substr(at));
    if (at == text.size()) return true;
    do {
      const Sequence sequence = scan_sequence(text, at);
      if (!sequence.well_formed) return false;
      at += sequence.length;
    } while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80);
  }
}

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
