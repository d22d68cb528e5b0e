// Byte offsets (how the engine works) to character offsets (what Python sees).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/large_allocator.h"

namespace pellomantix {

using CharStarts = std::vector<std::uint64_t, LargeAllocator<std::uint64_t>>;

// How many entries fill_char_starts may write past the last character start.
inline constexpr std::size_t kCharStartSlack = 8;

// Writes the byte offset of every character start of UTF-8 `text` (every byte
// that is no continuation byte), in order, to `out`, which has room for
// kCharStartSlack entries more than `text` has characters; gives their number.
std::size_t fill_char_starts(std::string_view text, std::uint64_t* out);

namespace detail {
// The forms of fill_char_starts that this build and processor run, fastest
// first (base/cpu.h); fill_char_starts uses the first.
using CharStartFill = std::size_t (*)(std::string_view text, std::uint64_t* out);
std::vector<CharStartFill> runnable_char_start_fills();
}  // namespace detail

class ByteToChar {
 public:
  // Builds the map of `text`; keeps no reference to it.
  static ByteToChar from_text(std::string_view text);

  // The number of characters that begin before byte `offset`. For a character
  // boundary this is the index of the character there; for the text's length,
  // its character count.
  std::uint64_t char_offset(std::uint64_t offset) const;

  // char_offset of each of the `count` offsets at `offsets`, written to `out`:
  // the same search for each, run for several at a time in step, so that the
  // memory reads of a large table overlap instead of waiting on one another.
  void char_offsets(const std::uint64_t* offsets, std::uint64_t* out, std::size_t count) const;

  // Absent for all-ASCII text, where character offsets equal byte offsets.
  const std::optional<CharStarts>& char_starts() const { return char_starts_; }

 private:
  explicit ByteToChar(std::optional<CharStarts> starts) : char_starts_(std::move(starts)) {}
  std::optional<CharStarts> char_starts_;
};

}  // namespace pellomantix
