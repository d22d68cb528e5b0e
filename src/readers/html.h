// The HTML reader: script and style blocks removed by a textual scan, the rest
// parsed as a whole HTML document, and the text nodes under the root element
// joined with single spaces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "html5/parser.h"
#include "readers/reader.h"

namespace pellomantix {

class HtmlReader final : public Reader {
 public:
  // Always a new string. The one error: a text longer than the parser takes
  // (kMaxHtmlBytes) once script and style blocks are gone.
  Result<ReaderOutput> read(std::string_view text) const override;
};

// The longest text, after the removal passes, that the parser accepts.
inline constexpr std::size_t kMaxHtmlBytes = html5::kMaxInputSize;

// The refusal of a text of `size` bytes, or nothing when the parser takes it.
std::optional<ChunkError> html_size_error(std::size_t size);

// `text` without every block that starts at "<" + tag and ends after the next
// "</" + tag + ">", both matched ignoring ASCII case; an unclosed block runs to
// the end of the text. `tag` is ASCII.
std::string strip_tag_blocks(std::string_view text, std::string_view tag);
// The same, in `text`'s own storage.
void strip_tag_blocks_in_place(std::string& text, std::string_view tag);

// Whether haystack[position, position + needle.size()) equals needle, folding
// only A-Z to lower case. A window past the end of haystack is a fault.
bool eq_ignore_ascii_case_at(std::string_view haystack, std::string_view needle,
                             std::size_t position);

}  // namespace pellomantix
