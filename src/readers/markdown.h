// The Markdown reader: plain text out of Markdown source by four rewrites, in
// order: heading markers at line starts, paired "**", paired "__", and inline
// links and images. Nothing else of Markdown is known (no code spans, escapes
// or nesting); every other character passes through. Every character that the
// rewrites look for is ASCII, so valid UTF-8 in gives valid UTF-8 out.
// All functions are pure and linear in their input's length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

namespace detail {

// Two searches of the reader: (pair) `first` followed at once by `second`, and
// (line_mark) `second`, or a `first` that stands first in its 64-byte block or
// follows whitespace or a byte that is not ASCII: the only '#' that may begin a
// heading, since a heading's '#' has only whitespace before it on its line.
enum class Match : unsigned char { pair, line_mark };
struct BytePattern {
  char first;
  char second;
  Match match;
};

// Scans the 64-byte blocks at p, p + 64, ... (`blocks` of them; reads one byte
// past the last) for the first that holds a match: returns its number, or
// `blocks` when none does, and puts its mask in `mask` (bit i set when the
// pattern matches at the block's byte i). The ways of this build that the
// processor can run, fastest first (AVX2 where the processor has it, then the
// x86-64 baseline, or plain code elsewhere); the reader uses the first, tests
// compare them all.
using BlockScanner = std::size_t (*)(const char* p, std::size_t blocks, BytePattern pattern,
                                     std::uint64_t& mask);
std::vector<BlockScanner> runnable_block_scanners();

}  // namespace detail

}  // namespace pellomantix
