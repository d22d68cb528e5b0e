// selectedcontent: the copy of a select's selected option that the parser keeps
// in the select's first selectedcontent element.
//
// When an option is popped off the stack of open elements, "maybe clone an
// option into selectedcontent" copies its children into its select's enabled
// selectedcontent if it is the selected option; inserting a selectedcontent
// copies the selected option there too and empties the select's other
// selectedcontent elements. Which option is selected follows the selectedness
// setting algorithm as options are inserted: the last one with a selected
// attribute, else (for a select showing one option) the first one not
// disabled. The ancestors that these rules look at (the option's nearest select,
// the selectedcontent's) are read off the stack of open elements, which holds
// them as long as the adoption agency has not moved the subtree; copies made for
// selectedcontent take no part in selection.
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "html5/tree_builder.h"

namespace pellomantix::html5 {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// The rules for parsing non-negative integers: the value, or nothing.
std::optional<std::uint64_t> non_negative_integer(std::string_view s) {
  s.remove_prefix(leading_space(s));
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), UINT32_MAX);
  }
  return value;
}

}  // namespace

// The topmost open select, when an element inserted now would be in its list of
// options: no option, datalist or template element (whose contents are apart)
// open above it, and at most one optgroup.
Slot TreeBuilder::nearest_select() const {
  Slot s = open_.top(Tag::Select);
  if (s == kNoSlot) return kNoSlot;
  auto above = [&](Tag t) {
    Slot x = open_.top(t);
    return x != kNoSlot && x > s;
  };
  if (above(Tag::Option) || above(Tag::Datalist) || above(Tag::Template)) return kNoSlot;
  if (open_.count_above(Tag::Optgroup, s, 2) >= 2) return kNoSlot;
  return s;
}

void TreeBuilder::select_inserted(NodeId select, const TagToken& t) {
  SelectState state;
  state.multiple = t.attribute("multiple").has_value();
  // The display size: the size attribute when above zero, else 4 for a
  // multiple select and 1 for others.
  std::optional<std::uint64_t> size;
  if (std::optional<std::string_view> attr = t.attribute("size"))
    size = non_negative_integer(*attr);
  state.display_size_one = size && *size > 0 ? *size == 1 : !state.multiple;
  doc_.set_builder_data(select, static_cast<std::uint32_t>(selects_.size()));
  selects_.push_back(std::move(state));
}

void TreeBuilder::option_inserted(NodeId option, NodeId parent, const TagToken& t) {
  doc_.set_builder_data(option, kNone);
  Slot s = nearest_select();
  if (s == kNoSlot) return;
  std::uint32_t index = doc_.builder_data(open_.at(s));
  doc_.set_builder_data(option, index);
  SelectState& state = selects_[index];
  if (state.multiple) return;
  bool disabled = t.attribute("disabled").has_value() ||
                  (is_html(parent, Tag::Optgroup) && doc_.builder_data(parent) == 1);
  // The option inserted is the last in tree order: it wins over an earlier
  // selected one, and is the first enabled one if none is selected yet.
  if (t.attribute("selected")) {
    state.selected = option;
  } else if (state.display_size_one && state.selected == kNoNode && !disabled) {
    state.selected = option;
  }
}

void TreeBuilder::selectedcontent_inserted(NodeId selectedcontent) {
  doc_.set_builder_data(selectedcontent, kNone);
  Slot s = open_.top(Tag::Select);
  if (s == kNoSlot) return;
  if (Slot t = open_.top(Tag::Template); t != kNoSlot && t > s) return;
  std::uint32_t index = doc_.builder_data(open_.at(s));
  doc_.set_builder_data(selectedcontent, static_cast<std::uint32_t>(selectedcontents_.size()));
  selectedcontents_.push_back({index});
  SelectState& state = selects_[index];
  // Template contents are not in the document: the element's connection steps
  // do not run there, and it stays enabled.
  bool connected = !has_open(Tag::Template);
  auto above = [&](Tag t) {
    Slot x = open_.top(t);
    return x != kNoSlot && x > s;
  };
  bool disabled = connected && (above(Tag::Option) || above(Tag::Selectedcontent) ||
                                open_.count(Tag::Select) > 1);
  if (state.selectedcontent == kNoNode) {
    state.selectedcontent = selectedcontent;
    state.selectedcontent_disabled = disabled;
  }
  if (!connected || state.multiple) return;
  if (!state.selectedcontent_disabled) {
    if (state.selected != kNoNode) {
      clone_option_into(state.selected, state.selectedcontent);
    } else {
      doc_.remove_children(state.selectedcontent);
    }
  }
  for (NodeId other : state.filled) {
    doc_.remove_children(other);
    selectedcontents_[doc_.builder_data(other)].filled = false;
  }
  state.filled.clear();
}

void TreeBuilder::option_popped(NodeId option) {
  std::uint32_t index = doc_.builder_data(option);
  if (index == kNone) return;
  const SelectState& state = selects_[index];
  if (state.multiple || state.selected != option || state.selectedcontent == kNoNode ||
      state.selectedcontent_disabled) {
    return;
  }
  clone_option_into(option, state.selectedcontent);
}

// For the next selectedcontent inserted to empty it.
void TreeBuilder::note_selectedcontent_child(NodeId parent) {
  if (!is_html(parent, Tag::Selectedcontent)) return;
  std::uint32_t index = doc_.builder_data(parent);
  if (index == kNone || selectedcontents_[index].filled) return;
  SelectState& state = selects_[selectedcontents_[index].select];
  if (state.selectedcontent == parent) return;
  selectedcontents_[index].filled = true;
  state.filled.push_back(parent);
}

void TreeBuilder::clone_option_into(NodeId option, NodeId selectedcontent) {
  auto is_template = [&](NodeId id) {
    return node(id).kind == NodeKind::Element && is_html(id, Tag::Template);
  };
  // Counts the nodes to copy first (a template's copy brings a fragment), giving
  // up past what the document may still hold, so that counting costs no more
  // than copying would.
  if (copies_left_ == 0) return;
  std::size_t count = 0;
  copy_work_.clear();
  copy_work_.emplace_back(option, kNoNode);
  while (!copy_work_.empty() && count <= copies_left_) {
    NodeId from = copy_work_.back().first;
    copy_work_.pop_back();
    if (is_template(from)) copy_work_.emplace_back(doc_.template_content(from), kNoNode);
    for (NodeId c = doc_.first_child(from); c != kNoNode && count <= copies_left_;
         c = node(c).next_sibling) {
      count += is_template(c) ? 2 : 1;
      copy_work_.emplace_back(c, kNoNode);
    }
  }
  if (count > copies_left_) {
    copies_left_ = 0;
    return;
  }
  copies_left_ -= count;
  auto copy_of = [&](NodeId id) {
    switch (node(id).kind) {
      case NodeKind::Text:
        return doc_.copy_text(id);
      case NodeKind::Element:
        return doc_.copy_element(id);
      default:
        return doc_.create_leaf(node(id).kind);
    }
  };
  // The copies of the option's children wait in a list of their own: the option
  // may itself be a child that the selectedcontent is about to lose.
  std::vector<NodeId> roots;
  copy_work_.clear();
  for (NodeId c = doc_.first_child(option); c != kNoNode; c = node(c).next_sibling) {
    roots.push_back(copy_of(c));
    copy_work_.emplace_back(c, roots.back());
  }
  while (!copy_work_.empty()) {
    auto [from, to] = copy_work_.back();
    copy_work_.pop_back();
    if (is_template(from)) {
      copy_work_.emplace_back(doc_.template_content(from), doc_.template_content(to));
    }
    for (NodeId c = doc_.first_child(from); c != kNoNode; c = node(c).next_sibling) {
      NodeId copy = copy_of(c);
      doc_.insert(to, copy, kNoNode);
      copy_work_.emplace_back(c, copy);
    }
  }
  doc_.remove_children(selectedcontent);
  for (NodeId r : roots) doc_.insert(selectedcontent, r, kNoNode);
}

}  // namespace pellomantix::html5
