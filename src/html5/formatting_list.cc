/*
 * Keeps the list of active formatting elements current as entries are added, erased, moved and
 * given new nodes. Entries sit in one vector and link to each other by index, so the links survive
 * its growth, and erased ids are handed out again. push makes an entry and joins it to the list
 * and chains, first calling key_entries and perhaps erase when the tag already has two entries
 * after the last marker; erase undoes those links. Attribute text waits in raw_ until key_of turns
 * it into a key.
 */
#include "html5/formatting_list.h"

#include <algorithm>

namespace pellomantix::html5 {

// Sorts the caller's vector in place, so two tags with the same attributes in different order get
// the same key.
std::uint32_t FormattingList::key_of(Tag tag, std::vector<Attribute>& attributes) {
  if (attributes.empty()) return static_cast<std::uint32_t>(tag);
  std::sort(attributes.begin(), attributes.end(),
            [](const Attribute& a, const Attribute& b) { return a.name < b.name; });
  // The separators keep different sets apart: name "ab" with value "c" and name "a" with value
  // "bc" give different texts.
  key_text_.assign(1, static_cast<char>(tag));
  for (const Attribute& a : attributes) {
    key_text_.append(a.name);
    key_text_.push_back('\0');
    key_text_.append(a.value);
    key_text_.push_back('\0');
  }
  // Interned ids start at 0; the offset puts them above the plain tag keys, so key_last_ can serve
  // both kinds.
  return static_cast<std::uint32_t>(kTagCount) + keys_.intern(key_text_);
}

void FormattingList::key_entries(Tag tag) {
  // The entries without a key are the newest of their tag: find the oldest.
  EntryId e = tag_last_[static_cast<std::size_t>(tag)];
  if (e == kNoEntry || entries_[e].keyed || !after_marker(e)) return;
  while (entries_[e].tag_prev != kNoEntry && !entries_[entries_[e].tag_prev].keyed &&
         after_marker(entries_[e].tag_prev)) {
    e = entries_[e].tag_prev;
  }
  // Goes from oldest to newest, because link_key makes each entry it is given the newest of its
  // key.
  for (; e != kNoEntry; e = entries_[e].tag_next) {
    Entry& entry = entries_[e];
    attributes_.clear();
    if (entry.key != kPlain) {
      std::string_view raw(raw_);
      // Until it is replaced below, the key is an index into raw_starts_, whose next element is
      // the end of the text.
      raw = raw.substr(raw_starts_[entry.key], raw_starts_[entry.key + 1] - raw_starts_[entry.key]);
      while (!raw.empty()) {
        // For "class", NUL, "x", NUL: name_end is 5, value_end is 7, the value has 7 - 5 - 1 = 1
        // byte, and 8 bytes are consumed.
        std::size_t name_end = raw.find('\0');
        std::size_t value_end = raw.find('\0', name_end + 1);
        attributes_.push_back(
            {raw.substr(0, name_end), raw.substr(name_end + 1, value_end - name_end - 1)});
        raw.remove_prefix(value_end + 1);
      }
    }
    entry.key = key_of(tag, attributes_);
    entry.keyed = true;
    link_key(e);
  }
}

EntryId FormattingList::allocate() {
  if (!free_.empty()) {
    EntryId e = free_.back();
    free_.pop_back();
    // erase leaves the old links and flags in place, so they are reset here.
    entries_[e] = Entry{};
    return e;
  }
  entries_.emplace_back();
  return static_cast<EntryId>(entries_.size() - 1);
}

EntryId FormattingList::push(NodeId node, const TagToken& t, std::uint32_t slot) {
  // Two entries of the tag after the last marker make the rule possible: then
  // all of them need their keys, the new one too.
  int same = 0;
  for (EntryId e = tag_last_[static_cast<std::size_t>(t.tag)];
       e != kNoEntry && after_marker(e) && same < 2; e = entries_[e].tag_prev) {
    ++same;
  }
  std::uint32_t key = kPlain;
  bool keyed = same == 2;
  if (keyed) {
    // Must come before attributes_ is filled, since it uses that vector too, and before the count
    // below, which sees only entries linked by key.
    key_entries(t.tag);
    attributes_.clear();
    for (Attribute a : t.attributes()) attributes_.push_back(a);
    key = key_of(t.tag, attributes_);
    if (key >= key_last_.size()) key_last_.resize(key + 1, kNoEntry);
    // The key chain lists the current segment's entries first, newest first.
    EntryId earliest = kNoEntry;
    int identical = 0;
    for (EntryId e = key_last_[key]; e != kNoEntry && after_marker(e) && identical < 3;
         e = entries_[e].key_prev) {
      earliest = e;
      ++identical;
    }
    // With three identical entries already there, the oldest goes and the new one makes three
    // again.
    if (identical == 3) erase(earliest);
  } else if (!t.attributes().empty()) {
    // Grown once and zero-filled: the zeros are the separators.
    std::size_t size = 0;
    for (Attribute a : t.attributes()) size += a.name.size() + a.value.size() + 2;
    std::size_t at = raw_.size();
    raw_.resize(at + size);
    for (Attribute a : t.attributes()) {
      std::copy(a.name.begin(), a.name.end(), raw_.begin() + static_cast<std::ptrdiff_t>(at));
      at += a.name.size() + 1;
      std::copy(a.value.begin(), a.value.end(), raw_.begin() + static_cast<std::ptrdiff_t>(at));
      at += a.value.size() + 1;
    }
    // raw_starts_ begins as {0}, so the first text gets index 0, and the end pushed next is also
    // the start of the following text.
    key = static_cast<std::uint32_t>(raw_starts_.size() - 1);
    raw_starts_.push_back(raw_.size());
  }

  EntryId e = allocate();
  // Taken only after allocate(), which may move the entries.
  Entry& entry = entries_[e];
  entry.node = node;
  entry.slot = slot;
  entry.key = key;
  entry.keyed = keyed;
  entry.segment = segment();
  entry.tag = t.tag;
  entry.live = true;
  entry.prev = tail_;
  if (tail_ != kNoEntry) entries_[tail_].next = e;
  tail_ = e;
  if (head_ == kNoEntry) head_ = e;
  EntryId& tag_last = tag_last_[static_cast<std::size_t>(t.tag)];
  entry.tag_prev = tag_last;
  if (tag_last != kNoEntry) entries_[tag_last].tag_next = e;
  tag_last = e;
  if (keyed) link_key(e);
  doc_.set_builder_data(node, e);
  return e;
}

// Appends `e` to its key's chain: no entry of its key is newer.
void FormattingList::link_key(EntryId e) {
  Entry& entry = entries_[e];
  if (entry.key >= key_last_.size()) key_last_.resize(entry.key + 1, kNoEntry);
  entry.key_prev = key_last_[entry.key];
  entry.key_next = kNoEntry;
  if (key_last_[entry.key] != kNoEntry) entries_[key_last_[entry.key]].key_next = e;
  key_last_[entry.key] = e;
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
  if (entry.keyed) {
    if (entry.key_prev != kNoEntry) entries_[entry.key_prev].key_next = entry.key_next;
    if (entry.key_next != kNoEntry) {
      entries_[entry.key_next].key_prev = entry.key_prev;
    } else {
      key_last_[entry.key] = entry.key_prev;
    }
  }
  // The node may have been given another entry since; then its data must stay.
  if (doc_.builder_data(entry.node) == e) doc_.set_builder_data(entry.node, UINT32_MAX);
  entry.live = false;
  free_.push_back(e);
}

void FormattingList::move_after(EntryId e, EntryId after) {
  if (e == after) return;
  Entry& entry = entries_[e];
  (entry.prev != kNoEntry ? entries_[entry.prev].next : head_) = entry.next;
  (entry.next != kNoEntry ? entries_[entry.next].prev : tail_) = entry.prev;
  // Read only after `e` is unlinked: if `after` was already its predecessor, after's next would
  // still be `e`, and `e` would link to itself. With kNoEntry as `after`, `e` becomes the head.
  entry.prev = after;
  entry.next = after == kNoEntry ? head_ : entries_[after].next;
  (after != kNoEntry ? entries_[after].next : head_) = e;
  (entry.next != kNoEntry ? entries_[entry.next].prev : tail_) = e;
}

void FormattingList::set_node(EntryId e, NodeId node) {
  NodeId old = entries_[e].node;
  // The old node is released before the new one is set, so passing the same node again still ends
  // with it pointing to `e`.
  if (old != kNoNode && doc_.builder_data(old) == e) doc_.set_builder_data(old, UINT32_MAX);
  entries_[e].node = node;
  doc_.set_builder_data(node, e);
}

void FormattingList::clear_to_marker() {
  while (tail_ != kNoEntry && after_marker(tail_)) erase(tail_);
  // Popped last, because after_marker compares with this marker's segment while the entries are
  // erased. Without a marker the segment is 0 and the whole list is emptied.
  if (!markers_.empty()) markers_.pop_back();
}

EntryId FormattingList::last_after_marker(Tag tag) const {
  // The chain ends with the newest entry, so if that one is before the marker, there is none after
  // it.
  EntryId e = tag_last_[static_cast<std::size_t>(tag)];
  return e != kNoEntry && after_marker(e) ? e : kNoEntry;
}

EntryId FormattingList::entry_of(NodeId node) const {
  std::uint32_t d = doc_.builder_data(node);
  // The number alone proves nothing: its entry may have been erased, or reused for another node.
  return d < entries_.size() && entries_[d].live && entries_[d].node == node ? d : kNoEntry;
}

}  // namespace pellomantix::html5
