// The text of Chunk's representation. Plain C++, no Python.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellomantix::python {

// "Chunk(index={}, start={}, end={}, text="{}")": the numbers in decimal, the text
// (valid UTF-8) between double quotes with backslash escapes; characters that are
// Grapheme_Extend, or control, format, unassigned, private-use, surrogate or
// separator characters other than U+0020, are written as \u{hex}.
std::string chunk_repr_text(std::uint64_t index, std::uint64_t start, std::uint64_t end,
                            std::string_view text);

}  // namespace pellomantix::python
