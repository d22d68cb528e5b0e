// The Markdown reader: plain text out of Markdown source by four rewrites, in
// order: heading markers at line starts, paired "**", paired "__", and inline
// links and images. Nothing else of Markdown is known (no code spans, escapes
// or nesting); every other character passes through. Every character that the
// rewrites look for is ASCII, so valid UTF-8 in gives valid UTF-8 out.
// All functions are pure and linear in their input's length.
#pragma once

#include <string>
#include <string_view>

#include "readers/reader.h"

namespace pellomantix {

class MarkdownReader final : public Reader {
 public:
  // Always a new string, also when nothing changed; never an error.
  Result<ReaderOutput> read(std::string_view text) const override;
};

// `line` without its line ending. A run of 1 to 6 '#' after leading whitespace
// is dropped together with the whitespace on both of its sides; any other line
// (7 or more '#', no '#', blank) comes back whole. The result borrows `line`.
std::string_view strip_heading(std::string_view line);

// Removes occurrences of the two-byte `marker` in complete pairs, taken strictly
// from the left; what stands between them stays, and an unpaired last one stays.
std::string strip_paired_marker(std::string_view text, std::string_view marker);

// Rewrites each complete inline link "[text](target)" as its text and each image
// "![alt](target)" as its alt text. The link text runs from a '[' to the first
// ']' after it, which must be followed at once by '('; the target ends at the
// first ')' after that. An incomplete candidate keeps its '[' and the search
// resumes right behind it. The output is not scanned again.
std::string strip_links(std::string_view text);

}  // namespace pellomantix
