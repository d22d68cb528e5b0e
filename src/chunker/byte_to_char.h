// Byte offsets (how the engine works) to character offsets (what Python sees).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "chunker/large_allocator.h"

namespace pellomantix {

using CharStarts = std::vector<std::uint64_t, LargeAllocator<std::uint64_t>>;

// True when every byte of `text` is below 0x80; examines a word at a time.
bool is_ascii(std::string_view text);

class ByteToChar {
 public:
  // Builds the map of `text`; keeps no reference to it.
  static ByteToChar from_text(std::string_view text);

  // The number of characters that begin before byte `offset`. For a character
  // boundary this is the index of the character there; for the text's length,
  // its character count.
  std::uint64_t char_offset(std::uint64_t offset) const;

  // Absent for all-ASCII text, where character offsets equal byte offsets.
  const std::optional<CharStarts>& char_starts() const { return char_starts_; }

 private:
  explicit ByteToChar(std::optional<CharStarts> starts) : char_starts_(std::move(starts)) {}
  std::optional<CharStarts> char_starts_;
};

}  // namespace pellomantix
