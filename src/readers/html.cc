#include "readers/html.h"

#include <cstring>

#include "base/ascii.h"
#include "html5/parser.h"

namespace pellomantix {
namespace {

// The first position in [0, text.size() - pattern.size()] where pattern matches,
// or npos (also when text is shorter than pattern). Every pattern starts with
// '<' and has a second byte, so only the positions holding a '<' followed by
// that byte (in either case) are compared.
std::size_t find_ignore_ascii_case(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return std::string_view::npos;
  std::size_t last = text.size() - pattern.size();
  char second = ascii_lower(pattern[1]);
  for (std::size_t i = 0; i <= last; ++i) {
    const void* lt = std::memchr(text.data() + i, '<', last - i + 1);
    if (!lt) break;
    i = static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
    if (ascii_lower(text[i + 1]) == second && eq_ignore_ascii_case_at(text, pattern, i)) return i;
  }
  return std::string_view::npos;
}

// Calls keep(piece) with each piece of `text` outside the blocks that
// strip_tag_blocks removes, in order.
template <class F>
void for_each_kept_piece(std::string_view text, std::string_view tag, F&& keep) {
  std::string open = "<" + std::string(tag);
  std::string close = "</" + std::string(tag) + ">";
  std::string_view rest = text;
  while (rest.size() >= open.size()) {
    std::size_t i = find_ignore_ascii_case(rest, open);
    if (i == std::string_view::npos) break;
    keep(rest.substr(0, i));
    std::size_t j = find_ignore_ascii_case(rest.substr(i), close);
    if (j == std::string_view::npos) return;
    rest.remove_prefix(i + j + close.size());
  }
  keep(rest);
}

std::string joined_text(const html5::Document& doc) {
  html5::NodeId root = doc.first_element_child(html5::Document::document_node());
  if (root == html5::kNoNode) raise_fault("html node missing");
  // Reserved at once: growing would briefly hold two copies of the text beside
  // the tree. (Room the text does not use costs address space only.)
  std::string out;
  out.reserve(doc.text_size_bound());
  bool first = true;
  html5::for_each_text(doc, root, [&](std::string_view text) {
    if (!first) out += ' ';
    first = false;
    out.append(text);
  });
  return out;
}

}  // namespace

bool eq_ignore_ascii_case_at(std::string_view haystack, std::string_view needle,
                             std::size_t position) {
  if (position > haystack.size() || haystack.size() - position < needle.size()) {
    raise_fault("compare window past the end of the text");
  }
  return eq_ignore_ascii_case(haystack.substr(position, needle.size()), needle);
}

std::string strip_tag_blocks(std::string_view text, std::string_view tag) {
  std::string out;
  out.reserve(text.size());
  for_each_kept_piece(text, tag, [&](std::string_view piece) { out.append(piece); });
  return out;
}

void strip_tag_blocks_in_place(std::string& text, std::string_view tag) {
  // Each kept piece lies at or after the place it moves to, and the scan reads
  // only what follows the piece.
  std::size_t size = 0;
  for_each_kept_piece(text, tag, [&](std::string_view piece) {
    if (text.data() + size != piece.data())
      std::memmove(text.data() + size, piece.data(), piece.size());
    size += piece.size();
  });
  text.resize(size);
}

std::optional<ChunkError> html_size_error(std::size_t size) {
  if (size <= kMaxHtmlBytes) return std::nullopt;
  return value_error("html text of '" + std::to_string(size) + "' bytes exceeds the limit of " +
                     std::to_string(kMaxHtmlBytes) + " bytes");
}

Result<ReaderOutput> HtmlReader::read(std::string_view text) const {
  // A pass that finds no block start leaves the text as it is, so a text
  // without blocks is parsed where it lies; the first pass that removes some
  // makes the one copy, which later passes work in.
  std::string stripped;
  bool copied = false;
  std::string_view input = text;
  for (std::string_view tag : {"script", "style"}) {
    if (find_ignore_ascii_case(input, "<" + std::string(tag)) == std::string_view::npos) continue;
    if (copied) {
      strip_tag_blocks_in_place(stripped, tag);
    } else {
      stripped = strip_tag_blocks(input, tag);
      copied = true;
    }
    input = stripped;
  }
  if (auto error = html_size_error(input.size())) return *std::move(error);
  html5::Document doc = html5::parse(input);
  return ReaderOutput(joined_text(doc));
}

}  // namespace pellomantix
