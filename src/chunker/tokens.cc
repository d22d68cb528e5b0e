#include "chunker/tokens.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellomantix {
namespace detail {

#if defined(__SSE2__)
BlockMasks classify_block(const char* p) {
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i tab = _mm_set1_epi8(0x09);
  const __m128i four = _mm_set1_epi8(0x04);
  BlockMasks m{0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // U+0009..U+000D: (v - 9) as unsigned is at most 4.
    const __m128i shifted = _mm_sub_epi8(v, tab);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, four), shifted);
    const __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(v, space), control);
    const __m128i lead =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE1)))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE3)))));
    m.whitespace |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(ws)))
                    << (16 * k);
    m.candidates |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(lead)))
                    << (16 * k);
  }
  return m;
}
#else
BlockMasks classify_block(const char* p) {
  BlockMasks m{0, 0};
  for (unsigned k = 0; k < 64; ++k) {
    const auto b = static_cast<unsigned char>(p[k]);
    const bool ws = b == 0x20 || (b - 0x09u) <= 0x04u;
    const bool lead = b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3;
    m.whitespace |= std::uint64_t{ws} << k;
    m.candidates |= std::uint64_t{lead} << k;
  }
  return m;
}
#endif

}  // namespace detail

SpanList token_spans(std::string_view text) {
  SpanList spans;
  // Prose averages well over 4 bytes a token; one early reservation avoids most regrowth.
  spans.reserve(text.size() / 5 + 1);
  for_each_token(text, [&](Span span) { spans.push_back(span); });
  return spans;
}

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
