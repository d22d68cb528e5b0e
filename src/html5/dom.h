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
#include <vector>

#include "html5/interner.h"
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
  // Text: `data` indexes a text of the Document's own rather than the input.
  bool owned_text : 1 = false;
  NodeId parent = kNoNode;
  // Text nodes have no children: there it holds the length of borrowed text.
  // Read children through Document::first_child.
  NodeId first_child = kNoNode;
  // The previous sibling; for a first child, the parent's last child (so that
  // appending needs no field of its own). Read through Document::prev_sibling
  // and Document::last_child.
  NodeId prev_or_last = kNoNode;
  NodeId next_sibling = kNoNode;
  // Text: offset of borrowed text in the input, or index of an owned text.
  // Element: index of its name when tag is Unknown; for a template, the fragment
  // that holds its contents; otherwise free for the tree builder (see
  // builder_data).
  std::uint32_t data = UINT32_MAX;
};

// Hostile inputs make a node per two or three bytes, so the size matters.
static_assert(sizeof(Node) == 24);

class Document {
 public:
  Document();
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  static constexpr NodeId document_node() { return 0; }
  const Node& node(NodeId id) const { return nodes_[id]; }
  std::size_t node_count() const { return nodes_.size(); }

  NodeId first_child(NodeId id) const {
    const Node& n = node(id);
    return n.kind == NodeKind::Text ? kNoNode : n.first_child;
  }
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
  NodeId template_content(NodeId id) const { return node(id).data; }
  // The first element child of the document node, or kNoNode.
  NodeId first_element_child(NodeId id) const;
  // At least the bytes of all text nodes' contents plus their number, counting
  // text nodes since detached: room enough for their text joined by spaces.
  std::size_t text_size_bound() const { return text_bytes_ + text_nodes_; }

  // Building, for the parser.
  // Room for `count` nodes, so that the arena grows without copying (address
  // space only until used). A system that will not grant the room gets an arena
  // that grows as it fills.
  void reserve_nodes(std::size_t count);
  // The text that borrowed text nodes point into: the parser's input.
  void set_source(std::string_view source) { source_ = source.data(); }
  // A buffer of `size` bytes that lives as long as the Document (its address
  // survives moves of the Document), for the parser to fill with its input.
  char* own_source(std::size_t size);
  // The interned index of an element name that is not a known Tag.
  std::uint32_t name_index(std::string_view name) { return names_.intern(name); }
  // The index of a name already interned, or StringInterner::kNotFound.
  std::uint32_t find_name(std::string_view name) const { return names_.find(name); }
  NodeId create_element(Namespace ns, Tag tag, std::uint32_t unknown_name);
  NodeId create_text();
  NodeId create_leaf(NodeKind kind);
  // A new element like `id` (namespace, name, integration point), without
  // children or contents.
  NodeId copy_element(NodeId id);
  // A new text node with the text of `id`.
  NodeId copy_text(NodeId id);
  // Inserts `child` (detached) into `parent` before `before` (kNoNode: at the end).
  void insert(NodeId parent, NodeId child, NodeId before);
  void detach(NodeId child);
  // Moves every child of `from` to the end of `to`, in order.
  void move_children(NodeId from, NodeId to);
  // Detaches every child of `id`.
  void remove_children(NodeId id);
  // Appends to a text node. `stable` text lies in the source and stays valid as
  // long as the Document; other text is copied.
  void append_text(NodeId text, std::string_view piece, bool stable);
  void mark_html_integration_point(NodeId id) { at(id).html_integration_point = true; }
  void mark_shadow_host(NodeId id) { at(id).shadow_host = true; }
  bool is_shadow_host(NodeId id) const { return node(id).shadow_host; }
  void set_open(NodeId id, bool open) { at(id).open = open; }
  // The tree builder's own value on an element of a known tag other than
  // template (whose data field is otherwise unused).
  std::uint32_t builder_data(NodeId id) const { return node(id).data; }
  void set_builder_data(NodeId id, std::uint32_t value) { at(id).data = value; }

 private:
  Node& at(NodeId id) { return nodes_[id]; }
  NodeId add_node(NodeKind kind);

  // One array (a node is one load away, which the tree walks feel).
  std::vector<Node> nodes_;
  const char* source_ = nullptr;
  std::unique_ptr<char[]> own_source_;
  std::vector<std::string> owned_;
  StringInterner names_;
  std::size_t text_bytes_ = 0;
  std::size_t text_nodes_ = 0;
};

// Calls f(std::string_view) with the content of every text node below `root`, in
// document order (a node before its children, children in order). Template
// contents are not entered. Iterative, so any depth is safe.
template <class F>
void for_each_text(const Document& doc, NodeId root, F&& f) {
  NodeId id = doc.first_child(root);
  while (id != kNoNode) {
    if (doc.node(id).kind == NodeKind::Text) f(doc.text(id));
    if (NodeId child = doc.first_child(id); child != kNoNode) {
      id = child;
      continue;
    }
    while (id != root && doc.node(id).next_sibling == kNoNode) id = doc.node(id).parent;
    if (id == root) return;
    id = doc.node(id).next_sibling;
  }
}

}  // namespace pellomantix::html5
