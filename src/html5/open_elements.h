// The stack of open elements of tree construction, with the questions the
// insertion modes ask of it answered without walking it. Internal to the parser.
//
// Entries sit in slots, numbered from the bottom of the stack (slot 0, the html
// element) up; a slot's number only grows with the entry's height, so slots
// compare like stack positions. An entry taken out of the middle (which only
// the adoption agency, the <a> start tag, </form> and the after-head rules do)
// leaves a tombstone rather than moving the entries above it; a run of
// tombstones holds at each end the slot of its other end, so it is skipped in
// one step. For every element kind (namespace and tag, or name for elements
// outside the tag list) the slots of its open elements are kept in a list
// (sorted; a heap for formatting elements, which the adoption agency inserts
// mid-stack), so that "the topmost open element of this kind" is answered at
// once; a slot whose entry left is dropped from such a list when it is next
// looked at.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "html5/dom.h"
#include "html5/tag_sets.h"

namespace pellomantix::html5 {

using Slot = std::uint32_t;
inline constexpr Slot kNoSlot = UINT32_MAX;

// The higher of two slots, either possibly kNoSlot.
inline Slot higher(Slot a, Slot b) {
  if (a == kNoSlot) return b;
  if (b == kNoSlot) return a;
  return a > b ? a : b;
}

class OpenElements {
 public:
  // `expected_depth` reserves the stack (address space until used).
  OpenElements(Document& doc, std::size_t expected_depth);

  bool empty() const { return slots_.empty(); }
  NodeId current() const { return slots_.back(); }
  Slot top_slot() const { return static_cast<Slot>(slots_.size() - 1); }
  NodeId at(Slot s) const { return slots_[s]; }
  // The nearest live slot below / above `s`, or kNoSlot.
  Slot below(Slot s) const;
  Slot above(Slot s) const;

  void push(NodeId id);
  NodeId pop();
  // Takes the entry at `s` out of the stack without popping what is above it.
  void remove(Slot s);
  // Puts `id` in the place of the entry at `s`, which leaves the stack.
  void replace(Slot s, NodeId id);
  // The adoption agency's step over [first, last]: the entries at `keep` (in
  // stack order) keep their order and move to the top of the range, under
  // `fresh`, which takes slot `last`; every other entry of the range leaves the
  // stack and the range's rest becomes tombstones. Gives each kept entry's and
  // fresh's new slot in `moved`, in stack order.
  void adopt(Slot first, Slot last, std::span<const Slot> keep, NodeId fresh,
             std::vector<std::pair<NodeId, Slot>>& moved);

  // Open HTML elements of a known tag.
  std::uint32_t count(Tag tag) const { return counts_[kind_index(Namespace::Html, tag)]; }
  // The topmost open element of that kind, or kNoSlot.
  Slot top(Tag tag) const;
  Slot top_named(std::uint32_t name) const;
  // The topmost open SVG or MathML element of that lower-case name.
  Slot top_foreign(Tag tag, std::uint32_t name) const;
  // How many open HTML elements of `tag` stand above slot `s`, counting no
  // further than `limit`.
  std::uint32_t count_above(Tag tag, Slot s, std::uint32_t limit) const;
  // The topmost open element of the set, or kNoSlot.
  Slot top_of(const ElementSet& set) const;
  Slot top_scope_boundary() const;
  Slot top_special() const;
  // The lowest slot of the run of SVG and MathML elements at the top of the
  // stack (the current node being one of them).
  Slot foreign_run_start() const { return foreign_runs_.back(); }

 private:
  // Known tags are kinds by namespace and tag; other names, per name (the two
  // foreign namespaces together, since the foreign end tag rule compares names
  // only).
  static constexpr std::size_t kKinds = 3 * kTagCount;
  static std::size_t kind_index(Namespace ns, Tag tag) {
    return static_cast<std::size_t>(ns) * kTagCount + static_cast<std::size_t>(tag);
  }
  // Formatting elements' lists are heaps: the adoption agency adds mid-stack.
  static bool is_heap(std::size_t kind) { return kKindFlags[kind] & kHeapKind; }
  bool holds(Slot s, std::size_t kind) const {
    if (s >= slots_.size() || is_tombstone(s)) return false;
    const Node& n = doc_.node(slots_[s]);
    return n.tag != Tag::Unknown && kind_index(n.ns, n.tag) == kind;
  }
  bool holds_named(Slot s, bool html, std::uint32_t name) const {
    if (s >= slots_.size() || is_tombstone(s)) return false;
    const Node& n = doc_.node(slots_[s]);
    return n.tag == Tag::Unknown && (n.ns == Namespace::Html) == html && n.data == name;
  }
  Slot top_of_kind(std::size_t kind) const;
  // Bookkeeping for an element of a known tag or another name (taken by value:
  // the node's fields would be read again after every store).
  void opened(NodeId id, Namespace ns, Tag tag, Slot s);
  void closed(NodeId id, Namespace ns, Tag tag, Slot s);
  void closed(NodeId id, Slot s) { closed(id, doc_.node(id).ns, doc_.node(id).tag, s); }
  void make_tombstones(Slot lo, Slot hi);
  void drop_top_tombstones();

  // Past this many entries a list takes room for the expected depth at once: a list
  // grown by doubling leaves its earlier copies behind as freed memory that the
  // rest of the parse may never reuse (address space only until used).
  static constexpr std::size_t kLongList = 1 << 14;
  template <class T>
  void make_room(std::vector<T>& v, std::size_t size) const {
    if (size > v.capacity() && size > kLongList) v.reserve(std::max(2 * size, expected_depth_));
  }

  Document& doc_;
  std::size_t expected_depth_;
  // Per name outside the tag list, the slots of its open elements: one list for
  // all names in push order, each entry linked to the one below of its name.
  struct NamedEntry {
    Slot slot;
    std::uint32_t name;
    std::uint32_t below;  // index of the name's entry below, or kNoIndex
  };
  struct Named {
    std::vector<NamedEntry> entries;
    std::vector<std::uint32_t> top;  // by name: index of its topmost entry, or kNoIndex
  };
  static constexpr std::uint32_t kNoIndex = UINT32_MAX;
  bool is_tombstone(Slot s) const {
    return any_tombstones_ && s / 64 < tombstones_.size() &&
           ((tombstones_[s / 64] >> (s % 64)) & 1);
  }
  void set_tombstone(Slot s, bool on);
  // Per kind: whether it ends the default scope, is special, keeps a heap.
  static constexpr std::uint8_t kBoundaryKind = 1;
  static constexpr std::uint8_t kSpecialKind = 2;
  static constexpr std::uint8_t kHeapKind = 4;
  static const std::array<std::uint8_t, kKinds> kKindFlags;
  Named& named(bool html) const { return html ? html_named_ : foreign_named_; }
  Slot top_of_name(bool html, std::uint32_t name) const;
  void add_named(bool html, std::uint32_t name, Slot s);
  void trim_named(Named& n, Slot size);

  // An entry's node, or for a slot at either end of a run of tombstones the
  // slot at its other end.
  std::vector<NodeId> slots_;
  std::vector<std::uint64_t> tombstones_;  // bit per slot: set for a tombstone
  bool any_tombstones_ = false;            // none before the first removal
  // Per kind: slots of open elements (possibly stale), ascending or as a heap.
  mutable std::array<std::vector<Slot>, kKinds> positions_;
  mutable Named html_named_;
  mutable Named foreign_named_;
  std::array<std::uint32_t, kKinds> counts_{};
  // Per namespace, the tags with open elements.
  std::array<TagSet, 3> open_tags_;
  std::vector<Slot> foreign_runs_;
  // For the two categories asked of most often, the slots of their topmost few
  // open elements in stack order: pushes and pops keep it exact, and when it
  // has run out it is found again.
  class TopCache {
   public:
    bool known() const { return known_; }
    Slot top() const { return size_ == 0 ? kNoSlot : slots_[size_ - 1]; }
    void set(Slot s) {
      size_ = 0;
      if (s != kNoSlot) slots_[size_++] = s;
      known_ = true;
    }
    void pushed(Slot s) {
      if (known_ && size_ < kSize) {
        slots_[size_++] = s;
      } else {
        push_slow(s);
      }
    }
    void left(Slot s) {
      if (known_ && size_ > 1 && slots_[size_ - 1] == s) {
        --size_;
      } else {
        left_slow(s);
      }
    }
    void moved(Slot from, Slot to);

   private:
    void push_slow(Slot s);
    void left_slow(Slot s);
    static constexpr std::size_t kSize = 8;
    std::array<Slot, kSize> slots_{};
    std::size_t size_ = 0;
    bool known_ = false;
  };
  mutable TopCache scope_boundaries_;
  mutable TopCache specials_;
};

// ---- the hot paths, inline for the tree builder ----------------------------------

namespace open_elements_detail {

inline Slot top_entry(const std::vector<Slot>& v, bool heap) { return heap ? v.front() : v.back(); }

inline void drop_top_entry(std::vector<Slot>& v, bool heap) {
  if (heap) std::pop_heap(v.begin(), v.end());
  v.pop_back();
}

inline void add_entry(std::vector<Slot>& v, bool heap, Slot s) {
  v.push_back(s);
  if (heap) std::push_heap(v.begin(), v.end());
}

}  // namespace open_elements_detail

// Drops the entries whose element left the stack until the top one is open.
inline Slot OpenElements::top_of_kind(std::size_t kind) const {
  std::vector<Slot>& v = positions_[kind];
  bool heap = is_heap(kind);
  while (!v.empty() && !holds(open_elements_detail::top_entry(v, heap), kind))
    open_elements_detail::drop_top_entry(v, heap);
  return v.empty() ? kNoSlot : open_elements_detail::top_entry(v, heap);
}

inline void OpenElements::opened(NodeId id, Namespace ns, Tag tag, Slot s) {
  doc_.set_open(id, true);
  if (tag == Tag::Unknown) return;
  std::size_t kind = kind_index(ns, tag);
  if (++counts_[kind] == 1) open_tags_[static_cast<std::size_t>(ns)].set(tag, true);
  std::uint8_t flags = kKindFlags[kind];
  if (flags & kBoundaryKind) scope_boundaries_.pushed(s);
  if (flags & kSpecialKind) specials_.pushed(s);
}

inline void OpenElements::closed(NodeId id, Namespace ns, Tag tag, Slot s) {
  doc_.set_open(id, false);
  if (tag == Tag::Unknown) return;
  std::size_t kind = kind_index(ns, tag);
  if (--counts_[kind] == 0) open_tags_[static_cast<std::size_t>(ns)].set(tag, false);
  std::uint8_t flags = kKindFlags[kind];
  if (flags & kBoundaryKind) scope_boundaries_.left(s);
  if (flags & kSpecialKind) specials_.left(s);
}

inline void OpenElements::push(NodeId id) {
  auto s = static_cast<Slot>(slots_.size());
  const Node& n = doc_.node(id);
  Namespace ns = n.ns;
  Tag tag = n.tag;
  std::uint32_t name = n.data;
  if (ns != Namespace::Html && (slots_.empty() || doc_.node(current()).ns == Namespace::Html)) {
    foreign_runs_.push_back(s);
  }
  slots_.push_back(id);
  if (any_tombstones_) set_tombstone(s, false);
  if (tag == Tag::Unknown) {
    add_named(ns == Namespace::Html, name, s);
  } else {
    std::size_t kind = kind_index(ns, tag);
    std::vector<Slot>& v = positions_[kind];
    // Entries at or above the new top are left from elements that are gone.
    if (is_heap(kind)) {
      while (!v.empty() && v.front() >= s) open_elements_detail::drop_top_entry(v, true);
      make_room(v, v.size() + 1);
      open_elements_detail::add_entry(v, true, s);
    } else {
      while (!v.empty() && v.back() >= s) v.pop_back();
      make_room(v, v.size() + 1);
      v.push_back(s);
    }
  }
  opened(id, ns, tag, s);
}

inline NodeId OpenElements::pop() {
  Slot s = top_slot();
  NodeId id = slots_[s];
  slots_.pop_back();
  if (!foreign_runs_.empty() && foreign_runs_.back() == s) foreign_runs_.pop_back();
  const Node& n = doc_.node(id);
  Namespace ns = n.ns;
  Tag tag = n.tag;
  if (tag == Tag::Unknown) {
    trim_named(named(ns == Namespace::Html), s);
  } else {
    std::size_t kind = kind_index(ns, tag);
    std::vector<Slot>& v = positions_[kind];
    bool heap = is_heap(kind);
    if (!v.empty() && open_elements_detail::top_entry(v, heap) == s)
      open_elements_detail::drop_top_entry(v, heap);
  }
  closed(id, ns, tag, s);
  if (any_tombstones_) drop_top_tombstones();
  return id;
}

inline Slot OpenElements::top(Tag tag) const {
  return top_of_kind(kind_index(Namespace::Html, tag));
}

}  // namespace pellomantix::html5
