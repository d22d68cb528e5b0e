// Tree dumps in the style of the html5lib tree-construction tests (without
// attributes, which the tree does not keep), for the parser tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "html5/dom.h"

namespace pellomantix::html5::testing {

inline std::string dump_tree(const Document& doc) {
  std::string out;
  // (node, depth); template contents are listed under a "content" line.
  std::vector<std::pair<NodeId, int>> todo;
  auto push_children = [&](NodeId parent, int depth) {
    std::vector<NodeId> kids;
    for (NodeId c = doc.first_child(parent); c != kNoNode; c = doc.node(c).next_sibling) {
      kids.push_back(c);
    }
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.emplace_back(*it, depth);
  };
  push_children(Document::document_node(), 0);
  while (!todo.empty()) {
    auto [id, depth] = todo.back();
    todo.pop_back();
    const Node& n = doc.node(id);
    std::string line = "| " + std::string(2 * depth, ' ');
    switch (n.kind) {
      case NodeKind::Doctype:
        line += "<!DOCTYPE>";
        break;
      case NodeKind::Comment:
        line += "<!-- -->";
        break;
      case NodeKind::Text:
        line += "\"" + std::string(doc.text(id)) + "\"";
        break;
      case NodeKind::Fragment:
        line += "content";
        break;
      case NodeKind::Element:
        line += "<";
        if (n.ns == Namespace::Svg) line += "svg ";
        if (n.ns == Namespace::MathMl) line += "math ";
        line += std::string(doc.element_name(id)) + ">";
        break;
      case NodeKind::Document:
        break;
    }
    out += line + "\n";
    push_children(id, depth + 1);
    if (n.kind == NodeKind::Element && n.tag == Tag::Template && n.ns == Namespace::Html) {
      todo.emplace_back(doc.template_content(id), depth + 1);
    }
  }
  return out;
}

}  // namespace pellomantix::html5::testing
