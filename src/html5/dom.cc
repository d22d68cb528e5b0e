/*
 * Builds and edits the node tree of one parse. Creating a node only appends it to the arena,
 * unlinked; insert, detach and the functions built on them then place or move it by rewriting
 * indices. Detaching frees nothing, so an id stays usable and the text counters keep what they
 * have counted. Text starts as a borrowed stretch of the source and becomes an owned string once a
 * piece arrives that cannot extend that stretch.
 */
#include "html5/dom.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

namespace pellomantix::html5 {
namespace {

// SVG element names whose tree form is not the lower-case token name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kSvgNames = {{
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
}};

// Binary search, so the table must stay in ascending order of its lower-case names. "clippath"
// gives "clipPath"; "rect", which has no entry, comes back as the view passed in.
std::string_view svg_name(std::string_view lower) {
  const auto* it = std::lower_bound(kSvgNames.begin(), kSvgNames.end(), lower,
                                    [](const auto& e, std::string_view k) { return e.first < k; });
  return it != kSvgNames.end() && it->first == lower ? it->second : lower;
}

}  // namespace

// Made first, so the document node gets index 0, the constant that document_node() returns.
Document::Document() { add_node(NodeKind::Document); }

// May move the whole arena, which invalidates Node references taken earlier; ids stay valid.
NodeId Document::add_node(NodeKind kind) {
  auto id = static_cast<NodeId>(nodes_.size());
  nodes_.push_back(Node{.kind = kind});
  return id;
}

void Document::reserve_nodes(std::size_t count) {
  try {
    nodes_.reserve(count);
  } catch (const std::bad_alloc&) {
    // Growing as it fills costs a copy now and then, nothing else.
  }
}

std::string_view Document::text(NodeId id) const {
  const Node& n = node(id);
  if (n.owned_text) return owned_[n.data];
  // A text that is still empty may have no offset yet (data is then UINT32_MAX), so no pointer is
  // formed from it.
  if (n.first_child == 0) return {};
  return {source_ + n.data, n.first_child};
}

std::string_view Document::lower_name(NodeId id) const {
  const Node& n = node(id);
  return n.tag == Tag::Unknown ? names_.get(n.data) : tag_name(n.tag);
}

std::string_view Document::element_name(NodeId id) const {
  return node(id).ns == Namespace::Svg ? svg_name(lower_name(id)) : lower_name(id);
}

NodeId Document::first_element_child(NodeId id) const {
  for (NodeId c = first_child(id); c != kNoNode; c = node(c).next_sibling) {
    if (node(c).kind == NodeKind::Element) return c;
  }
  return kNoNode;
}

// Text offsets count from source_, so this has to come before borrowed text is appended. A second
// call would free the first buffer.
char* Document::own_source(std::size_t size) {
  own_source_ = std::make_unique<char[]>(size + 1);
  source_ = own_source_.get();
  return own_source_.get();
}

NodeId Document::create_element(Namespace ns, Tag tag, std::uint32_t unknown_name) {
  NodeId id = add_node(NodeKind::Element);
  Node& n = at(id);
  n.ns = ns;
  n.tag = tag;
  if (tag == Tag::Unknown) {
    n.data = unknown_name;
  } else if (tag == Tag::Template && ns == Namespace::Html) {
    // The fragment gets no parent link to the template; the template's data field alone leads to
    // it.
    NodeId fragment = create_leaf(NodeKind::Fragment);
    at(id).data = fragment;
  }
  return id;
}

NodeId Document::copy_element(NodeId id) {
  const Node& n = node(id);
  // A copied HTML template gets a new, empty fragment from create_element rather than sharing the
  // original's.
  NodeId copy = create_element(n.ns, n.tag, n.tag == Tag::Unknown ? n.data : 0);
  // Reads node(id) afresh, as create_element may have moved what n refers to.
  at(copy).html_integration_point = node(id).html_integration_point;
  return copy;
}

NodeId Document::create_text() {
  ++text_nodes_;
  NodeId id = add_node(NodeKind::Text);
  // The default, kNoNode, would be read as a length of UINT32_MAX.
  at(id).first_child = 0;  // an empty borrowed text
  return id;
}

NodeId Document::copy_text(NodeId id) {
  ++text_nodes_;
  text_bytes_ += text(id).size();
  NodeId copy = add_node(NodeKind::Text);
  const Node& n = node(id);
  if (n.owned_text) {
    at(copy).owned_text = true;
    // Taken before the string is added, so it is the index that string will get.
    at(copy).data = static_cast<std::uint32_t>(owned_.size());
    // Copied, not shared: text inserted next to the copy is appended to it.
    owned_.emplace_back(owned_[n.data]);
  } else {
    at(copy).data = n.data;
    at(copy).first_child = n.first_child;
  }
  return copy;
}

NodeId Document::create_leaf(NodeKind kind) { return add_node(kind); }

NodeId Document::last_child(NodeId id) const {
  NodeId first = first_child(id);
  return first == kNoNode ? kNoNode : node(first).prev_or_last;
}

NodeId Document::prev_sibling(NodeId id) const {
  const Node& n = node(id);
  // A first child has no previous sibling: its prev_or_last holds the parent's last child instead.
  return n.parent == kNoNode || node(n.parent).first_child == id ? kNoNode : n.prev_or_last;
}

// Backward links wrap round: with children A, B, C, A's prev_or_last is C. Inserting X before A
// gives X the link to C, makes X the first child and points A back at X. `before` must be a child
// of `parent`, as its links are spliced unchecked.
void Document::insert(NodeId parent, NodeId child, NodeId before) {
  Node& c = at(child);
  Node& p = at(parent);
  c.parent = parent;
  c.next_sibling = before;
  if (p.first_child == kNoNode) {
    p.first_child = child;
    // An only child is also the last one, so it points at itself.
    c.prev_or_last = child;
    return;
  }
  Node& first = at(p.first_child);
  if (before == kNoNode) {
    NodeId last = first.prev_or_last;
    at(last).next_sibling = child;
    c.prev_or_last = last;
    first.prev_or_last = child;
    return;
  }
  Node& b = at(before);
  c.prev_or_last = b.prev_or_last;  // before's previous sibling, or the last child
  if (before == p.first_child) {
    p.first_child = child;
  } else {
    at(b.prev_or_last).next_sibling = child;
  }
  // Comes last, because the steps above still need the old link to reach the former neighbour.
  b.prev_or_last = child;
}

void Document::detach(NodeId child) {
  Node& c = at(child);
  if (c.parent == kNoNode) return;
  Node& p = at(c.parent);
  // Fetched before first_child changes, since last_child starts from it.
  NodeId last = last_child(c.parent);
  if (p.first_child == child) {
    p.first_child = c.next_sibling;
    // The new first child takes over the link to the last; if it is the only one left, that is
    // itself.
    if (c.next_sibling != kNoNode) at(c.next_sibling).prev_or_last = last;
  } else {
    at(c.prev_or_last).next_sibling = c.next_sibling;
    if (c.next_sibling != kNoNode) {
      at(c.next_sibling).prev_or_last = c.prev_or_last;
    } else {
      at(p.first_child).prev_or_last = c.prev_or_last;  // child was the last one
    }
  }
  // Cleared links make a second detach a no-op. The child's own children stay attached to it.
  c.parent = c.prev_or_last = c.next_sibling = kNoNode;
}

// `from` and `to` must differ: re-appending to the same list would never empty it.
void Document::move_children(NodeId from, NodeId to) {
  while (node(from).first_child != kNoNode) {
    NodeId c = node(from).first_child;
    detach(c);
    insert(to, c, kNoNode);
  }
}

void Document::remove_children(NodeId id) {
  while (node(id).first_child != kNoNode) detach(node(id).first_child);
}

void Document::append_text(NodeId text, std::string_view piece, bool stable) {
  text_bytes_ += piece.size();
  Node& t = at(text);
  if (t.owned_text) {
    owned_[t.data].append(piece);
    return;
  }
  std::uint32_t size = t.first_child;
  // Extends the borrowed stretch without copying when the piece starts where it ends: offset 10,
  // length 5 and a piece at offset 15 of length 3 give length 8.
  if (stable && (size == 0 || source_ + t.data + size == piece.data())) {
    if (size == 0) t.data = static_cast<std::uint32_t>(piece.data() - source_);
    t.first_child = size + static_cast<std::uint32_t>(piece.size());
    return;
  }
  std::string& s = owned_.emplace_back();
  // Copies the borrowed part first, while data is still a source offset; below it becomes an index
  // into owned_.
  if (size != 0) s.assign(source_ + t.data, size);
  s.append(piece);
  t.owned_text = true;
  t.data = static_cast<std::uint32_t>(owned_.size() - 1);
}

}  // namespace pellomantix::html5
