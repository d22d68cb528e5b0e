#include "strategies/segmenter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>
#include <string>

#include "base/utf8.h"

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

SentenceSegmenter::SentenceSegmenter(std::string_view text, std::size_t window)
    : text_(text),
      window_(window < 8                  ? 8
              : window > kSegmenterWindow ? kSegmenterWindow
                                          : window) {
  acquire_iterator();
  try {
    open_window(0);
  } catch (...) {
    thread_iterator.in_use = false;
    throw;
  }
}

SentenceSegmenter::~SentenceSegmenter() { thread_iterator.in_use = false; }

void SentenceSegmenter::open_window(std::size_t start) {
  std::size_t end = text_.size() - start > window_ ? start + window_ : text_.size();
  // A window ends on a character boundary.
  while (end < text_.size() && !is_char_start(static_cast<unsigned char>(text_[end]))) --end;
  window_start_ = start;
  window_end_ = end;
  read_ahead_.reset();
  icu::BreakIterator& iterator = *thread_iterator.iterator;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext =
      utext_openUTF8(nullptr, text_.data() + start, static_cast<int64_t>(end - start), &status);
  if (U_SUCCESS(status)) iterator.setText(utext, status);
  // The iterator keeps its own shallow clone of the UText.
  utext_close(utext);
  if (U_FAILURE(status)) {
    raise_fault(std::string("could not position the sentence segmenter: ") + u_errorName(status));
  }
  if (iterator.first() != 0) raise_fault("sentence segmenter did not start at offset 0");
}

std::size_t SentenceSegmenter::next_boundary() {
  const int32_t boundary = thread_iterator.iterator->next();
  if (boundary == icu::BreakIterator::DONE)
    raise_fault("sentence segmenter stopped before the end");
  const std::size_t at = window_start_ + static_cast<std::size_t>(boundary);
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
  if (previous_ == window_end_) open_window(previous_);  // a window cut inside a sentence
  if (window_end_ == text_.size()) return take_boundary();
  for (;;) {
    const std::size_t candidate = take_boundary();
    if (candidate < window_end_) {
      read_ahead_ = next_boundary();
      // A real boundary follows, so the candidate did not depend on the window's end.
      if (*read_ahead_ < window_end_) return candidate;
    }
    // The candidate is the window's last boundary. A sentence longer than the whole
    // window leaves no better one to restart from.
    if (window_start_ == previous_) return candidate;
    open_window(previous_);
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
