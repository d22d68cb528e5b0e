#include "strategies/segmenter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellomantix {
namespace {

// One ICU sentence iterator per thread: making one costs far more than a typical text.
struct ThreadIterator {
  std::unique_ptr<icu::BreakIterator> iterator;
  bool in_use = false;
};

thread_local ThreadIterator thread_iterator;

icu::BreakIterator& acquire_iterator() {
  ThreadIterator& slot = thread_iterator;
  if (slot.in_use) raise_fault("sentence segmenter entered twice on one thread");
  if (!slot.iterator) {
    UErrorCode status = U_ZERO_ERROR;
    slot.iterator.reset(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !slot.iterator) {
      slot.iterator.reset();
      raise_fault(std::string("could not create the sentence segmenter: ") + u_errorName(status));
    }
  }
  slot.in_use = true;
  return *slot.iterator;
}

}  // namespace

std::size_t utf8_to_utf16(std::string_view text, char16_t* out, std::vector<UnitShift>& shifts) {
  shifts.clear();
  const char16_t* const first = out;
  std::size_t i = 0;
  while (i < text.size()) {
#if defined(__SSE2__)
    // ASCII, 16 bytes at a time, each byte widened to its unit.
    while (text.size() - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      if (_mm_movemask_epi8(v) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                       _mm_unpackhi_epi8(v, _mm_setzero_si128()));
      out += 16;
      i += 16;
    }
    if (i == text.size()) break;
#endif
    const Decoded d = decode_utf8(text, i);
    if (d.code_point > 0xFFFF) {
      const char32_t above = d.code_point - 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (above >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(d.code_point);
    }
    i += d.length;
    if (d.length > 1) {
      shifts.push_back({static_cast<std::uint16_t>(out - first), static_cast<std::uint16_t>(i)});
    }
  }
  return static_cast<std::size_t>(out - first);
}

SentenceSegmenter::SentenceSegmenter(std::string_view text, std::size_t window)
    : text_(text),
      window_(window < 8                  ? 8
              : window > kSegmenterWindow ? kSegmenterWindow
                                          : window) {
  acquire_iterator();
  try {
    open_window(0, true);
  } catch (...) {
    thread_iterator.in_use = false;
    throw;
  }
}

SentenceSegmenter::~SentenceSegmenter() { thread_iterator.in_use = false; }

void SentenceSegmenter::open_window(std::size_t start, bool utf16) {
  const std::size_t size = utf16 ? std::min(window_, kUtf16Window) : window_;
  std::size_t end = text_.size() - start > size ? start + size : text_.size();
  // A window ends on a character boundary.
  while (end < text_.size() && !is_char_start(static_cast<unsigned char>(text_[end]))) --end;
  window_start_ = start;
  window_end_ = end;
  read_ahead_.reset();
  utf16_ = utf16;
  icu::BreakIterator& iterator = *thread_iterator.iterator;
  UErrorCode status = U_ZERO_ERROR;
  const std::string_view window = text_.substr(start, end - start);
  UText* utext = nullptr;
  if (utf16) {
    units_.resize(std::min(text_.size(), size));
    const std::size_t units = utf8_to_utf16(window, units_.data(), shifts_);
    next_shift_ = 0;
    utext = utext_openUChars(nullptr, units_.data(), static_cast<int64_t>(units), &status);
  } else {
    utext = utext_openUTF8(nullptr, window.data(), static_cast<int64_t>(window.size()), &status);
  }
  if (U_SUCCESS(status)) iterator.setText(utext, status);
  // The iterator keeps its own shallow clone of the UText.
  utext_close(utext);
  if (U_FAILURE(status)) {
    raise_fault(std::string("could not position the sentence segmenter: ") + u_errorName(status));
  }
  if (iterator.first() != 0) raise_fault("sentence segmenter did not start at offset 0");
}

std::size_t SentenceSegmenter::window_offset(int32_t boundary) {
  const auto unit = static_cast<std::size_t>(boundary);
  if (!utf16_) return unit;
  // Boundaries only grow within a window, so the search goes on from the last one.
  while (next_shift_ < shifts_.size() && shifts_[next_shift_].unit <= unit) ++next_shift_;
  if (next_shift_ == 0) return unit;
  const UnitShift& before = shifts_[next_shift_ - 1];
  return unit + before.byte - before.unit;
}

std::size_t SentenceSegmenter::next_boundary() {
  const int32_t boundary = thread_iterator.iterator->next();
  if (boundary == icu::BreakIterator::DONE)
    raise_fault("sentence segmenter stopped before the end");
  const std::size_t at = window_start_ + window_offset(boundary);
  if (at <= previous_ || at > window_end_) {
    raise_fault("sentence segmenter returned a boundary out of order");
  }
  return at;
}

std::size_t SentenceSegmenter::take_boundary() {
  if (read_ahead_) return *std::exchange(read_ahead_, std::nullopt);
  return next_boundary();
}

std::size_t SentenceSegmenter::next_trusted_boundary() {
  if (previous_ == window_end_) open_window(previous_, true);  // a window cut inside a sentence
  for (;;) {
    if (window_end_ == text_.size()) return take_boundary();
    const std::size_t candidate = take_boundary();
    if (candidate < window_end_) {
      read_ahead_ = next_boundary();
      // A real boundary follows, so the candidate did not depend on the window's end.
      if (*read_ahead_ < window_end_) return candidate;
    }
    // The candidate is the window's last boundary. A sentence longer than a UTF-16
    // window is read again from the largest window; one longer than that leaves no
    // better boundary to restart from.
    if (window_start_ == previous_) {
      if (!utf16_ || window_ <= kUtf16Window) return candidate;
      open_window(previous_, false);
    } else {
      open_window(previous_, true);
    }
  }
}

bool SentenceSegmenter::next(Span& segment) {
  if (previous_ >= text_.size()) return false;
  const std::size_t end = next_trusted_boundary();
  segment = Span{previous_, end};
  previous_ = end;
  return true;
}

}  // namespace pellomantix
