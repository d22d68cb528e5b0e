/*
 * Builds the representation by decoding the text one character at a time, copying a character's
 * own bytes unless a short escape or the range table calls for a replacement.
 */
#include "python/chunk_repr.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/utf8.h"
#include "python/repr_escape_table.h"

namespace pellomantix::python {
namespace {

bool needs_unicode_escape(char32_t code_point) {
  // Finds the first range starting after the code point, so only the range before it can hold it.
  // The table must therefore be sorted and free of overlaps; the begin() test keeps std::prev
  // inside it.
  const auto after = std::upper_bound(
      kReprEscapeRanges.begin(), kReprEscapeRanges.end(), code_point,
      [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return after != kReprEscapeRanges.begin() && code_point <= std::prev(after)->last;
}

void append_number(std::string& out, std::uint64_t value, int base) {
  // Room enough for a 64-bit value: 20 digits in decimal, 16 in hex. to_chars writes no
  // terminator, so its end pointer bounds the append.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value, base).ptr);
}

// Appends one character, whose UTF-8 form is `bytes`.
void append_escaped(std::string& out, char32_t code_point, std::string_view bytes) {
  switch (code_point) {
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    case U'\0':
      out += "\\0";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    default:
      break;
  }
  if (needs_unicode_escape(code_point)) {
    out += "\\u{";
    append_number(out, code_point, 16);
    out += '}';
  } else {
    out += bytes;
  }
}

}  // namespace

std::string chunk_repr_text(std::uint64_t index, std::uint64_t start, std::uint64_t end,
                            std::string_view text) {
  std::string out = "Chunk(index=";
  append_number(out, index, 10);
  out += ", start=";
  append_number(out, start, 10);
  out += ", end=";
  append_number(out, end, 10);
  out += ", text=\"";
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = decode_utf8(text, at);
    append_escaped(out, decoded.code_point, text.substr(at, decoded.length));
    // Steps by bytes, not characters: a two-byte character at 0 moves `at` to 2.
    at += decoded.length;
  }
  out += "\")";
  return out;
}

}  // namespace pellomantix::python
