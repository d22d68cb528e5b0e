// libFuzzer target for the HTML parser and HtmlReader. On the valid UTF-8 that a
// file must be to reach the reader: the tree is well linked (every child points
// back to its parent, sibling and last-child links agree, no node is reached
// twice), the document node holds exactly one element, html, beside doctypes and
// comments only; text nodes are valid UTF-8 and never hold NUL (nor CR, when no
// character reference could make one); element names are lower case. The
// reader's output is valid UTF-8 and, without character references, holds only
// characters of its input besides the joining space, the line feed of newline
// normalisation and U+FFFD; strip_tag_blocks agrees with a plain rendering of
// its rule. Any bytes at all, even ill-formed, must parse without a fault or a
// bad memory access and give a root element.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "html5/parser.h"
#include "readers/html.h"

namespace {

using namespace pellomantix;
using namespace pellomantix::html5;
using fuzz::require;

// Checks the links below `parent` and gives its children in order.
std::vector<NodeId> checked_children(const Document& doc, NodeId parent) {
  std::vector<NodeId> children;
  NodeId previous = kNoNode;
  for (NodeId c = doc.first_child(parent); c != kNoNode; c = doc.node(c).next_sibling) {
    require(c < doc.node_count());
    require(doc.node(c).parent == parent);
    require(doc.prev_sibling(c) == previous);
    children.push_back(c);
    previous = c;
    require(children.size() <= doc.node_count());
  }
  require(doc.last_child(parent) == previous);
  return children;
}

void check_text(std::string_view text, bool references) {
  require(is_valid_utf8(text));
  require(text.find('\0') == std::string_view::npos);
  if (!references) require(text.find('\r') == std::string_view::npos);
}

void check_tree(const Document& doc, bool references) {
  std::vector<bool> seen(doc.node_count(), false);
  std::vector<NodeId> pending = {Document::document_node()};
  while (!pending.empty()) {
    const NodeId id = pending.back();
    pending.pop_back();
    require(!seen[id]);
    seen[id] = true;
    const Node& n = doc.node(id);
    if (n.kind == NodeKind::Text) check_text(doc.text(id), references);
    if (n.kind == NodeKind::Element) {
      for (char c : doc.lower_name(id)) require(!(c >= 'A' && c <= 'Z'));
      if (n.tag == Tag::Template && n.ns == Namespace::Html) {
        require(doc.template_content(id) < doc.node_count());
        require(doc.node(doc.template_content(id)).kind == NodeKind::Fragment);
        pending.push_back(doc.template_content(id));
      }
    }
    for (NodeId c : checked_children(doc, id)) pending.push_back(c);
  }
  std::size_t elements = 0;
  for (NodeId c : checked_children(doc, Document::document_node())) {
    const NodeKind kind = doc.node(c).kind;
    require(kind == NodeKind::Element || kind == NodeKind::Doctype || kind == NodeKind::Comment);
    if (kind == NodeKind::Element) {
      ++elements;
      require(doc.lower_name(c) == "html");
    }
  }
  require(elements == 1);
}

std::string reference_strip(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  const auto find = [](std::string_view in, std::string_view pattern) {
    for (std::size_t i = 0; i + pattern.size() <= in.size(); ++i) {
      if (eq_ignore_ascii_case_at(in, pattern, i)) return i;
    }
    return std::string_view::npos;
  };
  std::string out;
  while (text.size() >= open.size()) {
    const std::size_t i = find(text, open);
    if (i == std::string_view::npos) break;
    out.append(text.substr(0, i));
    const std::size_t j = find(text.substr(i), close);
    if (j == std::string_view::npos) return out;
    text.remove_prefix(i + j + close.size());
  }
  out.append(text);
  return out;
}

std::unordered_set<char32_t> code_points(std::string_view text) {
  std::unordered_set<char32_t> set;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    set.insert(d.code_point);
    i += d.length;
  }
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::bytes_of(data, size);
  const std::string text = fuzz::well_formed(raw);
  const bool references = text.find('&') != std::string::npos;
  check_tree(parse(text), references);
  for (std::string_view tag : {"script", "style"}) {
    const std::string expected = reference_strip(text, tag);
    require(strip_tag_blocks(text, tag) == expected);
    std::string in_place = text;
    strip_tag_blocks_in_place(in_place, tag);
    require(in_place == expected);
  }
  const std::string plain = fuzz::converted(HtmlReader(), text);
  require(is_valid_utf8(plain));
  require(plain.find('\0') == std::string::npos);
  if (!references) {
    const std::unordered_set<char32_t> allowed = code_points(text);
    for (char32_t c : code_points(plain)) {
      require(allowed.contains(c) || c == U' ' || c == U'\n' || c == 0xFFFD);
    }
  }
  const Document any = parse(raw);
  require(any.first_element_child(Document::document_node()) != kNoNode);
  fuzz::converted(HtmlReader(), raw);
  return 0;
}
