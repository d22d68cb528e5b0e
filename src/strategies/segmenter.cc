#include "strategies/segmenter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <limits>
#include <memory>
#include <string>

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

SentenceSegmenter::SentenceSegmenter(std::string_view text) : text_(text) {
  // ICU reports boundaries as 32-bit offsets.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    raise_fault("text too long for the sentence segmenter");
  }
  icu::BreakIterator& iterator = acquire_iterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_SUCCESS(status)) iterator.setText(utext, status);
  // The iterator keeps its own shallow clone of the UText.
  utext_close(utext);
  if (U_FAILURE(status)) {
    thread_iterator.in_use = false;
    raise_fault(std::string("could not position the sentence segmenter: ") + u_errorName(status));
  }
  const int32_t first = iterator.first();
  if (first != 0) {
    thread_iterator.in_use = false;
    raise_fault("sentence segmenter did not start at offset 0");
  }
}

SentenceSegmenter::~SentenceSegmenter() { thread_iterator.in_use = false; }

bool SentenceSegmenter::next(Span& segment) {
  if (previous_ >= text_.size()) return false;
  const int32_t boundary = thread_iterator.iterator->next();
  if (boundary == icu::BreakIterator::DONE)
    raise_fault("sentence segmenter stopped before the end");
  const auto end = static_cast<std::size_t>(boundary);
  if (end <= previous_ || end > text_.size()) {
    raise_fault("sentence segmenter returned a boundary out of order");
  }
  segment = Span{previous_, end};
  previous_ = end;
  return true;
}

}  // namespace pellomantix
