#include "html5/formatting_list.h"

#include <algorithm>
#include <numeric>

namespace pellomantix::html5 {

std::uint32_t FormattingList::key_of(const TagToken& t) {
  auto attributes = t.attributes();
  if (attributes.empty()) return static_cast<std::uint32_t>(t.tag);
  // The attributes in name order (names are unique), each name and value ended
  // by a NUL, which neither can hold.
  order_.resize(attributes.size());
  std::iota(order_.begin(), order_.end(), 0);
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return attributes[a].name < attributes[b].name;
  });
  key_text_.assign(1, static_cast<char>(t.tag));
  for (std::uint32_t i : order_) {
    Attribute a = attributes[i];
    key_text_.append(a.name);
    key_text_.push_back('\0');
    key_text_.append(a.value);
    key_text_.push_back('\0');
  }
  return static_cast<std::uint32_t>(kTagCount) + keys_.intern(key_text_);
}

EntryId FormattingList::allocate() {
  if (!free_.empty()) {
    EntryId e = free_.back();
    free_.pop_back();
    entries_[e] = Entry{};
    return e;
  }
  entries_.emplace_back();
  return static_cast<EntryId>(entries_.size() - 1);
}

EntryId FormattingList::push(NodeId node, Tag tag, std::uint32_t key, std::uint32_t slot) {
  if (key >= key_last_.size()) key_last_.resize(key + 1, kNoEntry);
  // The key chain lists the current segment's entries first, newest first.
  EntryId earliest = kNoEntry;
  int same = 0;
  for (EntryId e = key_last_[key]; e != kNoEntry && after_marker(e) && same < 3;
       e = entries_[e].key_prev) {
    earliest = e;
    ++same;
  }
  if (same == 3) erase(earliest);

  EntryId e = allocate();
  Entry& entry = entries_[e];
  entry.node = node;
  entry.slot = slot;
  entry.key = key;
  entry.segment = segment();
  entry.tag = tag;
  entry.live = true;
  entry.prev = tail_;
  if (tail_ != kNoEntry) entries_[tail_].next = e;
  tail_ = e;
  if (head_ == kNoEntry) head_ = e;
  EntryId& tag_last = tag_last_[static_cast<std::size_t>(tag)];
  entry.tag_prev = tag_last;
  if (tag_last != kNoEntry) entries_[tag_last].tag_next = e;
  tag_last = e;
  entry.key_prev = key_last_[key];
  if (key_last_[key] != kNoEntry) entries_[key_last_[key]].key_next = e;
  key_last_[key] = e;
  doc_.set_builder_data(node, e);
  return e;
}

void FormattingList::erase(EntryId e) {
  Entry& entry = entries_[e];
  (entry.prev != kNoEntry ? entries_[entry.prev].next : head_) = entry.next;
  (entry.next != kNoEntry ? entries_[entry.next].prev : tail_) = entry.prev;
  if (entry.tag_prev != kNoEntry) entries_[entry.tag_prev].tag_next = entry.tag_next;
  if (entry.tag_next != kNoEntry) {
    entries_[entry.tag_next].tag_prev = entry.tag_prev;
  } else {
    tag_last_[static_cast<std::size_t>(entry.tag)] = entry.tag_prev;
  }
  if (entry.key_prev != kNoEntry) entries_[entry.key_prev].key_next = entry.key_next;
  if (entry.key_next != kNoEntry) {
    entries_[entry.key_next].key_prev = entry.key_prev;
  } else {
    key_last_[entry.key] = entry.key_prev;
  }
  if (doc_.builder_data(entry.node) == e) doc_.set_builder_data(entry.node, UINT32_MAX);
  entry.live = false;
  free_.push_back(e);
}

void FormattingList::move_after(EntryId e, EntryId after) {
  if (e == after) return;
  Entry& entry = entries_[e];
  (entry.prev != kNoEntry ? entries_[entry.prev].next : head_) = entry.next;
  (entry.next != kNoEntry ? entries_[entry.next].prev : tail_) = entry.prev;
  entry.prev = after;
  entry.next = after == kNoEntry ? head_ : entries_[after].next;
  (after != kNoEntry ? entries_[after].next : head_) = e;
  (entry.next != kNoEntry ? entries_[entry.next].prev : tail_) = e;
}

void FormattingList::set_node(EntryId e, NodeId node) {
  NodeId old = entries_[e].node;
  if (old != kNoNode && doc_.builder_data(old) == e) doc_.set_builder_data(old, UINT32_MAX);
  entries_[e].node = node;
  doc_.set_builder_data(node, e);
}

void FormattingList::clear_to_marker() {
  while (tail_ != kNoEntry && after_marker(tail_)) erase(tail_);
  if (!markers_.empty()) markers_.pop_back();
}

EntryId FormattingList::last_after_marker(Tag tag) const {
  EntryId e = tag_last_[static_cast<std::size_t>(tag)];
  return e != kNoEntry && after_marker(e) ? e : kNoEntry;
}

EntryId FormattingList::entry_of(NodeId node) const {
  std::uint32_t d = doc_.builder_data(node);
  return d < entries_.size() && entries_[d].live && entries_[d].node == node ? d : kNoEntry;
}

}  // namespace pellomantix::html5
