// UAX #29 sentence boundaries of a UTF-8 text, as byte offsets, from ICU's
// sentence break iterator. ICU reads UTF-16 far faster than a UTF-8 UText, which
// it converts 32 characters at a time, so the text is handed over in windows of
// at most 32 KiB converted to UTF-16 into one reused buffer (never the whole
// text); a sentence too long for such a window is read from a UTF-8 UText of
// the largest window. Each thread owns one iterator, made at its first use and
// reused for every later text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace pellomantix {

// ICU reports boundaries as 32-bit offsets, so a longer text is segmented in windows.
inline constexpr std::size_t kSegmenterWindow = std::numeric_limits<int32_t>::max();

// The largest window that is converted to UTF-16, in bytes.
inline constexpr std::size_t kUtf16Window = std::size_t{32} << 10;

// Where a character above U+007F ends in a window's UTF-16 form and in its
// UTF-8 form: past it, a unit offset u is the byte offset u + byte - unit.
// 16 bits each, so that the list of a window stays small.
struct UnitShift {
  std::uint16_t unit;
  std::uint16_t byte;
};
static_assert(kUtf16Window <= UINT16_MAX);

// Writes the UTF-16 form of well-formed UTF-8 `text` (at most kUtf16Window
// bytes) to `out`, which has room for text.size() units, and the end of each character above U+007F
// to `shifts`, which it clears first; gives the number of units written.
std::size_t utf8_to_utf16(std::string_view text, char16_t* out, std::vector<UnitShift>& shifts);

// The UAX #29 sentence segments of `text`, one at a time: non-empty, contiguous
// and covering the text; none for the empty text. Faults if ICU cannot make the
// iterator or breaks its own contract.
//
// A text longer than `window` bytes is segmented window by window. ICU takes a
// window's end for the end of the text, which can only ever change the window's
// last boundary, so that one is never trusted: the next window starts at the
// boundary before it. Windows of UTF-16 hold up to kUtf16Window bytes; one that
// holds no trusted boundary is read again from a UTF-8 window of `window` bytes.
// Only a sentence longer than a whole `window` is cut at the window's end.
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
  void open_window(std::size_t start, bool utf16);
  std::size_t window_offset(int32_t boundary);  // ICU's offset as bytes into the window
  std::size_t next_boundary();                  // from ICU, as an offset into the whole text
  std::size_t take_boundary();                  // the boundary read ahead, else the next from ICU
  std::size_t next_trusted_boundary();

  std::string_view text_;
  std::size_t window_;
  std::size_t window_start_ = 0;
  std::size_t window_end_ = 0;
  std::size_t previous_ = 0;               // the last boundary handed out
  std::optional<std::size_t> read_ahead_;  // a boundary read but not yet handed out
  std::vector<char16_t> units_;            // the window in UTF-16, when ICU reads that
  std::vector<UnitShift> shifts_;          // its characters above U+007F
  std::size_t next_shift_ = 0;             // the first of them not before the last boundary
  bool utf16_ = false;                     // whether ICU reads units_
};

template <class OnSegment>
void for_each_sentence_segment(std::string_view text, OnSegment&& on_segment) {
  if (text.empty()) return;
  SentenceSegmenter segmenter(text);
  Span segment{};
  while (segmenter.next(segment)) on_segment(segment);
}

}  // namespace pellomantix
