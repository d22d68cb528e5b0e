// UAX #29 sentence boundaries of a UTF-8 text, as byte offsets, from ICU's
// sentence break iterator over a UTF-8 UText (no UTF-16 copy). Each thread owns
// one iterator, made at its first use and reused for every later text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/types.h"

namespace pellomantix {

// ICU reports boundaries as 32-bit offsets, so a longer text is segmented in windows.
inline constexpr std::size_t kSegmenterWindow = std::numeric_limits<int32_t>::max();

// The UAX #29 sentence segments of `text`, one at a time: non-empty, contiguous
// and covering the text; none for the empty text. Faults if ICU cannot make the
// iterator or breaks its own contract.
//
// A text longer than `window` bytes is segmented window by window. ICU takes a
// window's end for the end of the text, which can only ever change the window's
// last boundary, so that one is never trusted: the next window starts at the
// boundary before it. Only a sentence longer than a whole window is cut at the
// window's end.
class SentenceSegmenter {
 public:
  // Positions the calling thread's iterator on `text`, which must outlive the object.
  explicit SentenceSegmenter(std::string_view text, std::size_t window = kSegmenterWindow);
  ~SentenceSegmenter();
  SentenceSegmenter(const SentenceSegmenter&) = delete;
  SentenceSegmenter& operator=(const SentenceSegmenter&) = delete;

  // The next segment; false once the text is exhausted.
  bool next(Span& segment);

 private:
  void open_window(std::size_t start);
  std::size_t next_boundary();  // from ICU, as an offset into the whole text
  std::size_t take_boundary();  // the boundary read ahead, else the next from ICU
  std::size_t next_trusted_boundary();

  std::string_view text_;
  std::size_t window_;
  std::size_t window_start_ = 0;
  std::size_t window_end_ = 0;
  std::size_t previous_ = 0;               // the last boundary handed out
  std::optional<std::size_t> read_ahead_;  // a boundary read but not yet handed out
};

template <class OnSegment>
void for_each_sentence_segment(std::string_view text, OnSegment&& on_segment) {
  if (text.empty()) return;
  SentenceSegmenter segmenter(text);
  Span segment{};
  while (segmenter.next(segment)) on_segment(segment);
}

}  // namespace pellomantix
