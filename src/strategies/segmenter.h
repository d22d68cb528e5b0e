// UAX #29 sentence boundaries of a UTF-8 text, as byte offsets, from ICU's
// sentence break iterator over a UTF-8 UText (no UTF-16 copy). Each thread owns
// one iterator, made at its first use and reused for every later text.
#pragma once

#include <cstddef>
#include <string_view>

#include "chunker/types.h"

namespace pellomantix {

// Calls on_segment(Span) for each UAX #29 sentence segment of `text`, in order:
// the segments are non-empty, contiguous and cover the text. The empty text has
// none. Faults if the segmenter cannot be made or breaks its own contract.
class SentenceSegmenter {
 public:
  // Positions the calling thread's iterator on `text`, which must outlive the object.
  explicit SentenceSegmenter(std::string_view text);
  ~SentenceSegmenter();
  SentenceSegmenter(const SentenceSegmenter&) = delete;
  SentenceSegmenter& operator=(const SentenceSegmenter&) = delete;

  // The next segment; false once the text is exhausted.
  bool next(Span& segment);

 private:
  std::string_view text_;
  std::size_t previous_ = 0;
};

template <class OnSegment>
void for_each_sentence_segment(std::string_view text, OnSegment&& on_segment) {
  if (text.empty()) return;
  SentenceSegmenter segmenter(text);
  Span segment;
  while (segmenter.next(segment)) on_segment(segment);
}

}  // namespace pellomantix
