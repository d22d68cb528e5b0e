#include "html5/dom.h"

#include <algorithm>
#include <array>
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

std::string_view svg_name(std::string_view lower) {
  const auto* it = std::lower_bound(kSvgNames.begin(), kSvgNames.end(), lower,
                                    [](const auto& e, std::string_view k) { return e.first < k; });
  return it != kSvgNames.end() && it->first == lower ? it->second : lower;
}

}  // namespace

Document::Document() { nodes_.emplace_back(); }

std::string_view Document::text(NodeId id) const {
  const TextData& t = texts_[nodes_[id].data];
  if (t.owned != UINT32_MAX) return owned_[t.owned];
  return {t.data, t.size};
}

std::string_view Document::lower_name(NodeId id) const {
  const Node& n = nodes_[id];
  return n.tag == Tag::Unknown ? std::string_view(names_[n.data]) : tag_name(n.tag);
}

std::string_view Document::element_name(NodeId id) const {
  return nodes_[id].ns == Namespace::Svg ? svg_name(lower_name(id)) : lower_name(id);
}

NodeId Document::first_element_child(NodeId id) const {
  for (NodeId c = nodes_[id].first_child; c != kNoNode; c = nodes_[c].next_sibling) {
    if (nodes_[c].kind == NodeKind::Element) return c;
  }
  return kNoNode;
}

NodeId Document::create_element(Namespace ns, Tag tag, std::string_view unknown_name) {
  auto id = static_cast<NodeId>(nodes_.size());
  Node& n = nodes_.emplace_back();
  n.kind = NodeKind::Element;
  n.ns = ns;
  n.tag = tag;
  if (tag == Tag::Unknown) {
    n.data = name_index(unknown_name);
  } else if (tag == Tag::Template && ns == Namespace::Html) {
    NodeId fragment = create_leaf(NodeKind::Fragment);
    nodes_[id].data = fragment;
  }
  return id;
}

std::uint32_t Document::name_index(std::string_view name) {
  auto [it, added] =
      name_index_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
  if (added) names_.emplace_back(name);
  return it->second;
}

std::string_view Document::keep_source(std::string text) {
  source_ = std::make_unique<char[]>(text.size() + 1);
  text.copy(source_.get(), text.size());
  return {source_.get(), text.size()};
}

NodeId Document::create_text() {
  NodeId id = create_leaf(NodeKind::Text);
  nodes_[id].data = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back();
  return id;
}

NodeId Document::create_leaf(NodeKind kind) {
  auto id = static_cast<NodeId>(nodes_.size());
  nodes_.emplace_back().kind = kind;
  return id;
}

NodeId Document::last_child(NodeId id) const {
  NodeId first = nodes_[id].first_child;
  return first == kNoNode ? kNoNode : nodes_[first].prev_or_last;
}

NodeId Document::prev_sibling(NodeId id) const {
  const Node& n = nodes_[id];
  return n.parent == kNoNode || nodes_[n.parent].first_child == id ? kNoNode : n.prev_or_last;
}

void Document::insert(NodeId parent, NodeId child, NodeId before) {
  Node& c = nodes_[child];
  Node& p = nodes_[parent];
  c.parent = parent;
  c.next_sibling = before;
  if (p.first_child == kNoNode) {
    p.first_child = child;
    c.prev_or_last = child;
    return;
  }
  Node& first = nodes_[p.first_child];
  if (before == kNoNode) {
    NodeId last = first.prev_or_last;
    nodes_[last].next_sibling = child;
    c.prev_or_last = last;
    first.prev_or_last = child;
    return;
  }
  Node& b = nodes_[before];
  c.prev_or_last = b.prev_or_last;  // before's previous sibling, or the last child
  if (before == p.first_child) {
    p.first_child = child;
  } else {
    nodes_[b.prev_or_last].next_sibling = child;
  }
  b.prev_or_last = child;
}

void Document::detach(NodeId child) {
  Node& c = nodes_[child];
  if (c.parent == kNoNode) return;
  Node& p = nodes_[c.parent];
  NodeId last = last_child(c.parent);
  if (p.first_child == child) {
    p.first_child = c.next_sibling;
    if (c.next_sibling != kNoNode) nodes_[c.next_sibling].prev_or_last = last;
  } else {
    nodes_[c.prev_or_last].next_sibling = c.next_sibling;
    if (c.next_sibling != kNoNode) {
      nodes_[c.next_sibling].prev_or_last = c.prev_or_last;
    } else {
      nodes_[p.first_child].prev_or_last = c.prev_or_last;  // child was the last one
    }
  }
  c.parent = c.prev_or_last = c.next_sibling = kNoNode;
}

void Document::move_children(NodeId from, NodeId to) {
  while (nodes_[from].first_child != kNoNode) {
    NodeId c = nodes_[from].first_child;
    detach(c);
    insert(to, c, kNoNode);
  }
}

void Document::append_text(NodeId text, std::string_view piece, bool stable) {
  TextData& t = texts_[nodes_[text].data];
  if (t.owned != UINT32_MAX) {
    owned_[t.owned].append(piece);
  } else if (stable && (t.size == 0 || t.data + t.size == piece.data())) {
    if (t.size == 0) t.data = piece.data();
    t.size += static_cast<std::uint32_t>(piece.size());
  } else {
    t.owned = static_cast<std::uint32_t>(owned_.size());
    std::string& s = owned_.emplace_back(std::string_view(t.data, t.size));
    s.append(piece);
  }
}

}  // namespace pellomantix::html5
