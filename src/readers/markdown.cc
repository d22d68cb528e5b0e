#include "readers/markdown.h"

#include <algorithm>
#include <cstddef>

#include "chunker/utf8.h"

namespace pellomantix {
namespace {

constexpr std::size_t kMaxHeadingLevel = 6;

std::string_view skip_leading_whitespace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Decoded decoded = decode_utf8(text, at);
    if (!is_whitespace(decoded.code_point)) break;
    at += decoded.length;
  }
  return text.substr(at);
}

// Calls on_line for every line of `text`: a line feed ends a line and goes with
// one carriage return right before it; a last line without a line feed counts
// only when it is not empty.
template <class OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      on_line(text.substr(start));
      return;
    }
    std::size_t end = feed;
    if (end > start && text[end - 1] == '\r') --end;
    on_line(text.substr(start, end - start));
    start = feed + 1;
  }
}

// Every line through strip_heading, joined by single line feeds. The length is
// summed first so that the result is filled in one allocation.
std::string strip_headings(std::string_view text) {
  std::size_t length = 0;
  std::size_t lines = 0;
  for_each_line(text, [&](std::string_view line) {
    length += strip_heading(line).size();
    ++lines;
  });
  std::string out;
  out.reserve(length + (lines > 0 ? lines - 1 : 0));
  bool first = true;
  for_each_line(text, [&](std::string_view line) {
    if (!first) out += '\n';
    first = false;
    out.append(strip_heading(line));
  });
  return out;
}

// The first `byte` at or after a position, for positions that never decrease.
// The last answer is kept until the queries pass it, so all queries together
// scan the text once.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, char byte)
      : text_(text), byte_(byte), found_(text.find(byte)) {}

  std::size_t at_or_after(std::size_t from) {
    if (found_ != std::string_view::npos && found_ < from) found_ = text_.find(byte_, from);
    return found_;
  }

 private:
  std::string_view text_;
  char byte_;
  std::size_t found_;
};

}  // namespace

Result<ReaderOutput> MarkdownReader::read(std::string_view text) const {
  const std::string headings = strip_headings(text);
  const std::string bold = strip_paired_marker(headings, "**");
  const std::string underlined = strip_paired_marker(bold, "__");
  return ReaderOutput{strip_links(underlined)};
}

std::string_view strip_heading(std::string_view line) {
  const std::string_view trimmed = skip_leading_whitespace(line);
  if (trimmed.empty()) return line;
  const std::size_t hashes = std::min(trimmed.find_first_not_of('#'), trimmed.size());
  if (hashes == 0 || hashes > kMaxHeadingLevel) return line;
  return skip_leading_whitespace(trimmed.substr(hashes));
}

std::string strip_paired_marker(std::string_view text, std::string_view marker) {
  std::string out;
  out.reserve(text.size());
  std::size_t rest = 0;
  while (true) {
    const std::size_t open = text.find(marker, rest);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find(marker, open + marker.size());
    if (close == std::string_view::npos) break;
    out.append(text, rest, open - rest);
    out.append(text, open + marker.size(), close - open - marker.size());
    rest = close + marker.size();
  }
  out.append(text, rest);
  return out;
}

std::string strip_links(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Both searches only ever move forward: the ']' search starts behind each '[',
  // which moves right, and the ')' search behind the '(' that follows that ']'.
  ForwardFinder close_bracket(text, ']');
  ForwardFinder close_paren(text, ')');
  std::size_t rest = 0;
  while (true) {
    const std::size_t open = text.find('[', rest);
    if (open == std::string_view::npos) break;
    const bool image = open > rest && text[open - 1] == '!';
    const std::size_t text_end = close_bracket.at_or_after(open + 1);
    std::size_t target_end = std::string_view::npos;
    if (text_end != std::string_view::npos && text_end + 1 < text.size() &&
        text[text_end + 1] == '(') {
      target_end = close_paren.at_or_after(text_end + 2);
    }
    if (target_end == std::string_view::npos) {
      out.append(text, rest, open + 1 - rest);
      rest = open + 1;
      continue;
    }
    out.append(text, rest, open - rest - (image ? 1 : 0));
    out.append(text, open + 1, text_end - open - 1);
    rest = target_end + 1;
  }
  out.append(text, rest);
  return out;
}

}  // namespace pellomantix
