// The document tree that one parse builds: nodes in one arena, linked by index.
//
// A Document owns its nodes and every text it had to build (decoded character
// references, text joined across the input). Text that is a plain slice of the
// parser's input is borrowed from it, so the input must outlive the Document.
// A Document is immutable once parse() has returned it and may then be read from
// several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html5/tags.h"

namespace pellomantix::html5 {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;

enum class NodeKind : std::uint8_t { Document, Fragment, Doctype, Element, Text, Comment };
enum class Namespace : std::uint8_t { Html, Svg, MathMl };

struct Node {
  NodeKind kind = NodeKind::Document;
  Namespace ns = Namespace::Html;
  Tag tag = Tag::Unknown;
  // Element: a MathML annotation-xml that is an HTML integration point (by its
  // encoding attribute), and an element that holds a declarative shadow root.
  bool html_integration_point : 1 = false;
  bool shadow_host : 1 = false;
  // Element: on the parser's stack of open elements (parser bookkeeping).
  bool open : 1 = false;
  NodeId parent = kNoNode;
  NodeId first_child = kNoNode;
  // The previous sibling; for a first child, the parent's last child (so that
  // appending needs no field of its own). Read through Document::prev_sibling
  // and Document::last_child.
  NodeId prev_or_last = kNoNode;
  NodeId next_sibling = kNoNode;
  // Text: index of its text; Element: index of its name when tag is Unknown, or
  // for a template of the fragment that holds its contents.
  std::uint32_t data = UINT32_MAX;
};

// Hostile inputs make a node per two or three bytes, so the size matters.
static_assert(sizeof(Node) == 24);

class Document {
 public:
  Document();

  static constexpr NodeId document_node() { return 0; }
  const Node& node(NodeId id) const { return nodes_[id]; }
  std::size_t node_count() const { return nodes_.size(); }

  NodeId last_child(NodeId id) const;
  NodeId prev_sibling(NodeId id) const;
  // Text node content.
  std::string_view text(NodeId id) const;
  // Element name as the tokenizer saw it: lower case.
  std::string_view lower_name(NodeId id) const;
  // Element name as written in the tree: lower case for HTML, with the SVG
  // camel-case names restored.
  std::string_view element_name(NodeId id) const;
  // The fragment holding a template element's contents; they are not children
  // of the template element itself.
  NodeId template_content(NodeId id) const { return nodes_[id].data; }
  // The first element child of the document node, or kNoNode.
  NodeId first_element_child(NodeId id) const;

  // Building, for the parser.
  // Takes a copy of `text` that lives as long as the Document (its address
  // survives moves of the Document) and returns a view of it.
  std::string_view keep_source(std::string text);
  // The interned index of an element name that is not a known Tag.
  std::uint32_t name_index(std::string_view name);
  NodeId create_element(Namespace ns, Tag tag, std::string_view unknown_name);
  NodeId create_text();
  NodeId create_leaf(NodeKind kind);
  // Inserts `child` (detached) into `parent` before `before` (kNoNode: at the end).
  void insert(NodeId parent, NodeId child, NodeId before);
  void detach(NodeId child);
  // Moves every child of `from` to the end of `to`, in order.
  void move_children(NodeId from, NodeId to);
  // Appends to a text node. `stable` text lies in the parser's input and stays
  // valid as long as the Document; other text is copied.
  void append_text(NodeId text, std::string_view piece, bool stable);
  void mark_html_integration_point(NodeId id) { nodes_[id].html_integration_point = true; }
  void mark_shadow_host(NodeId id) { nodes_[id].shadow_host = true; }
  bool is_shadow_host(NodeId id) const { return nodes_[id].shadow_host; }
  void set_open(NodeId id, bool open) { nodes_[id].open = open; }
  // Reserves room for `count` nodes; untouched room costs address space only.
  void reserve_nodes(std::size_t count) { nodes_.reserve(count); }

 private:
  struct TextData {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t owned = UINT32_MAX;  // index into owned_ once copied
  };

  std::vector<Node> nodes_;
  std::vector<TextData> texts_;
  std::vector<std::string> owned_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t> name_index_;
  std::unique_ptr<char[]> source_;
};

// Calls f(std::string_view) with the content of every text node below `root`, in
// document order (a node before its children, children in order). Template
// contents are not entered. Iterative, so any depth is safe.
template <class F>
void for_each_text(const Document& doc, NodeId root, F&& f) {
  NodeId id = doc.node(root).first_child;
  while (id != kNoNode) {
    const Node& n = doc.node(id);
    if (n.kind == NodeKind::Text) f(doc.text(id));
    if (n.first_child != kNoNode) {
      id = n.first_child;
      continue;
    }
    while (id != root && doc.node(id).next_sibling == kNoNode) id = doc.node(id).parent;
    if (id == root) return;
    id = doc.node(id).next_sibling;
  }
}

}  // namespace pellomantix::html5
