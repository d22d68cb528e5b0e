#include "readers/markdown.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <optional>

#include "base/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellomantix {
namespace {

constexpr std::size_t kMaxHeadingLevel = 6;

std::string_view skip_leading_whitespace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Decoded decoded = decode_utf8(text, at);
    if (!is_unicode_whitespace(decoded.code_point)) break;
    at += decoded.length;
  }
  return text.substr(at);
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

// The first occurrence of the two-byte `marker` at or after `from`, or npos.
// Single '*' and '_' are common (in identifiers, say), so both bytes are tested
// at once, 16 positions at a time, instead of stopping at every first byte.
std::size_t find_marker(std::string_view text, std::string_view marker, std::size_t from) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(marker[0]);
  const __m128i second = _mm_set1_epi8(marker[1]);
  for (; i < n && n - i >= 17; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const int both =
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second)));
    if (both != 0) return i + static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(both)));
  }
#endif
  return text.find(marker, i);
}

// The start of the line of the '#' at `hash`, unless a byte before it on that
// line is plainly no whitespace, in which case that '#' begins no heading. Most
// '#' stand inside a line (in a link target, say) and are settled by the byte
// before them; the rest is left to strip_heading.
std::optional<std::size_t> heading_line_start(std::string_view text, std::size_t hash) {
  std::size_t start = hash;
  while (start > 0 && text[start - 1] != '\n') {
    const auto byte = static_cast<unsigned char>(text[start - 1]);
    if (byte >= 0x80) {
      const std::size_t feed = text.rfind('\n', start - 1);
      return feed == std::string_view::npos ? 0 : feed + 1;
    }
    if (!is_unicode_whitespace(byte)) return std::nullopt;
    --start;
  }
  return start;
}

// Calls on_cut(start, end), in text order, for every byte range that cutting
// `text` into lines, putting each line through strip_heading and joining the
// lines with single line feeds leaves out: the carriage return right before
// each line feed, the text's last line feed (a last line counts only when it is
// not empty) and the prefix that strip_heading drops from a line. Only a line
// that holds a '#' can lose a prefix, so only those lines are looked at, and
// the '#' and carriage-return searches each scan the text once.
template <class OnCut>
void for_each_cut(std::string_view text, OnCut&& on_cut) {
  ForwardFinder hash(text, '#');
  ForwardFinder carriage_return(text, '\r');
  std::size_t from = 0;
  while (true) {
    const std::size_t r = carriage_return.at_or_after(from);
    const std::size_t h = hash.at_or_after(from);
    if (r < h) {
      if (r + 1 < text.size() && text[r + 1] == '\n') on_cut(r, r + 1);
      from = r + 1;
      continue;
    }
    if (h == std::string_view::npos) break;
    const std::optional<std::size_t> start = heading_line_start(text, h);
    if (!start) {
      from = h + 1;
      continue;
    }
    const std::size_t feed = std::min(text.find('\n', h), text.size());
    const bool crlf = feed < text.size() && text[feed - 1] == '\r';
    const std::string_view line = text.substr(*start, feed - (crlf ? 1 : 0) - *start);
    const std::size_t dropped = line.size() - strip_heading(line).size();
    if (dropped > 0) on_cut(*start, *start + dropped);
    // The carriage return that ends the line is cut on its own turn.
    from = *start + line.size();
  }
  if (text.ends_with('\n')) on_cut(text.size() - 1, text.size());
}

// Every line through strip_heading, joined by single line feeds: the text
// without the cuts of for_each_cut. Their length is summed first so that the
// result is filled in one allocation.
std::string strip_headings(std::string_view text) {
  std::size_t cut = 0;
  for_each_cut(text, [&](std::size_t start, std::size_t end) { cut += end - start; });
  std::string out;
  out.reserve(text.size() - cut);
  std::size_t kept = 0;
  for_each_cut(text, [&](std::size_t start, std::size_t end) {
    out.append(text, kept, start - kept);
    kept = end;
  });
  out.append(text, kept);
  return out;
}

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
    const std::size_t open = find_marker(text, marker, rest);
    if (open == std::string_view::npos) break;
    const std::size_t close = find_marker(text, marker, open + marker.size());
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
