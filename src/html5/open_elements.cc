#include "html5/open_elements.h"

#include <algorithm>
#include <bit>

namespace pellomantix::html5 {

namespace {

// Positions lists are ascending, except formatting elements' (max-heaps).
bool is_heap(Namespace ns, Tag tag) { return ns == Namespace::Html && kFormattingTags.has(tag); }

Slot top_entry(const std::vector<Slot>& v, bool heap) { return heap ? v.front() : v.back(); }

void drop_top_entry(std::vector<Slot>& v, bool heap) {
  if (heap) std::pop_heap(v.begin(), v.end());
  v.pop_back();
}

void add_entry(std::vector<Slot>& v, bool heap, Slot s) {
  v.push_back(s);
  if (heap) std::push_heap(v.begin(), v.end());
}

}  // namespace

OpenElements::OpenElements(Document& doc, std::size_t expected_depth) : doc_(doc) {
  slots_.reserve(expected_depth);
}

OpenElements::Kind OpenElements::kind_of(NodeId id) const {
  const Node& n = doc_.node(id);
  return {n.ns, n.tag, n.tag == Tag::Unknown ? n.data : 0};
}

bool OpenElements::holds(Slot s, const Kind& k) const {
  if (s >= slots_.size() || is_tombstone(s)) return false;
  const Node& n = doc_.node(slots_[s]);
  if (n.tag != k.tag) return false;
  if (k.tag == Tag::Unknown) {
    // Names outside the tag list are kept per name, the two foreign namespaces
    // together (the foreign end tag rule compares names only).
    return (n.ns == Namespace::Html) == (k.ns == Namespace::Html) && n.data == k.name;
  }
  return n.ns == k.ns;
}

void OpenElements::set_tombstone(Slot s, bool on) {
  std::size_t word = s / 64;
  if (word >= tombstones_.size()) {
    if (!on) return;
    tombstones_.resize(word + 1, 0);
  }
  std::uint64_t bit = std::uint64_t{1} << (s % 64);
  tombstones_[word] = on ? tombstones_[word] | bit : tombstones_[word] & ~bit;
}

std::vector<Slot>* OpenElements::positions(const Kind& k) {
  auto t = static_cast<std::size_t>(k.tag);
  switch (k.ns) {
    case Namespace::Html:
      return &html_[t];
    case Namespace::MathMl:
      return &mathml_[t];
    case Namespace::Svg:
      return &svg_[t];
  }
  return nullptr;
}

const std::vector<Slot>* OpenElements::positions(const Kind& k) const {
  return const_cast<OpenElements*>(this)->positions(k);
}

// Drops the entries whose element left the stack until the top one is open.
Slot OpenElements::top_of_kind(const Kind& k) const {
  if (k.tag == Tag::Unknown) return top_of_name(k);
  auto& v = *const_cast<std::vector<Slot>*>(positions(k));
  bool heap = is_heap(k.ns, k.tag);
  while (!v.empty() && !holds(top_entry(v, heap), k)) drop_top_entry(v, heap);
  return v.empty() ? kNoSlot : top_entry(v, heap);
}

Slot OpenElements::top_of_name(const Kind& k) const {
  Named& n = named(k.ns);
  if (k.name >= n.top.size()) return kNoSlot;
  std::uint32_t i = n.top[k.name];
  while (i != kNoIndex && !holds(n.entries[i].slot, k)) i = n.entries[i].below;
  n.top[k.name] = i;
  return i == kNoIndex ? kNoSlot : n.entries[i].slot;
}

// Drops the entries at or above `size`, which are left from elements gone.
void OpenElements::trim_named(Named& n, Slot size) {
  while (!n.entries.empty() && n.entries.back().slot >= size) {
    const NamedEntry& e = n.entries.back();
    auto index = static_cast<std::uint32_t>(n.entries.size() - 1);
    if (n.top[e.name] == index) n.top[e.name] = e.below;
    n.entries.pop_back();
  }
}

std::uint32_t* OpenElements::count_of(const Node& n) {
  if (n.tag == Tag::Unknown) return nullptr;
  auto t = static_cast<std::size_t>(n.tag);
  switch (n.ns) {
    case Namespace::Html:
      return &html_count_[t];
    case Namespace::MathMl:
      return &mathml_count_[t];
    case Namespace::Svg:
      return &svg_count_[t];
  }
  return nullptr;
}

void OpenElements::opened(NodeId id, Slot s) {
  doc_.set_open(id, true);
  const Node& n = doc_.node(id);
  if (std::uint32_t* c = count_of(n)) ++*c;
  if (scope_boundary_known_ && kScopeBoundaries.has(n)) {
    scope_boundary_ = higher(scope_boundary_, s);
  }
  if (special_known_ && kSpecial.has(n)) special_ = higher(special_, s);
}

void OpenElements::closed(NodeId id, Slot s) {
  doc_.set_open(id, false);
  const Node& n = doc_.node(id);
  if (std::uint32_t* c = count_of(n)) --*c;
  if (scope_boundary_known_ && scope_boundary_ == s) scope_boundary_known_ = false;
  if (special_known_ && special_ == s) special_known_ = false;
}

Slot OpenElements::below(Slot s) const {
  if (s == 0) return kNoSlot;
  Slot t = s - 1;
  if (is_tombstone(t)) {  // the top end of a run of tombstones
    t = slots_[t];
    if (t == 0) return kNoSlot;
    --t;
  }
  return t;
}

Slot OpenElements::above(Slot s) const {
  Slot t = s + 1;
  if (t >= slots_.size()) return kNoSlot;
  if (is_tombstone(t)) t = slots_[t] + 1;
  return t;
}

void OpenElements::push(NodeId id) {
  auto s = static_cast<Slot>(slots_.size());
  const Node& n = doc_.node(id);
  if (n.ns != Namespace::Html && (slots_.empty() || doc_.node(current()).ns == Namespace::Html)) {
    foreign_runs_.push_back(s);
  }
  slots_.push_back(id);
  set_tombstone(s, false);
  Kind k = kind_of(id);
  if (k.tag == Tag::Unknown) {
    Named& nm = named(k.ns);
    trim_named(nm, s);
    if (nm.top.size() <= k.name) nm.top.resize(k.name + 1, kNoIndex);
    nm.entries.push_back({s, k.name, nm.top[k.name]});
    nm.top[k.name] = static_cast<std::uint32_t>(nm.entries.size() - 1);
  } else {
    std::vector<Slot>& v = *positions(k);
    bool heap = is_heap(k.ns, k.tag);
    // Entries at or above the new top are left from elements that are gone.
    while (!v.empty() && top_entry(v, heap) >= s) drop_top_entry(v, heap);
    add_entry(v, heap, s);
  }
  opened(id, s);
}

NodeId OpenElements::pop() {
  Slot s = top_slot();
  NodeId id = slots_[s];
  slots_.pop_back();
  if (!foreign_runs_.empty() && foreign_runs_.back() == s) foreign_runs_.pop_back();
  Kind k = kind_of(id);
  if (k.tag == Tag::Unknown) {
    trim_named(named(k.ns), s);
  } else {
    std::vector<Slot>& v = *positions(k);
    bool heap = is_heap(k.ns, k.tag);
    if (!v.empty() && top_entry(v, heap) == s) drop_top_entry(v, heap);
  }
  closed(id, s);
  drop_top_tombstones();
  return id;
}

void OpenElements::remove(Slot s) {
  if (s == top_slot()) {
    pop();
    return;
  }
  NodeId id = slots_[s];
  closed(id, s);
  make_tombstones(s, s);
  // Only HTML elements leave from the middle (the adoption agency never reaches
  // foreign ones while its formatting element is in scope), but one may have
  // stood between two runs of foreign elements, which are now one.
  Slot up = above(s);
  Slot down = below(s);
  if (up != kNoSlot && down != kNoSlot && doc_.node(slots_[up]).ns != Namespace::Html &&
      doc_.node(slots_[down]).ns != Namespace::Html) {
    auto it = std::lower_bound(foreign_runs_.begin(), foreign_runs_.end(), up);
    if (it != foreign_runs_.end() && *it == up) foreign_runs_.erase(it);
  }
}

void OpenElements::replace(Slot s, NodeId id) {
  closed(slots_[s], s);
  slots_[s] = id;
  Kind k = kind_of(id);
  add_entry(*positions(k), is_heap(k.ns, k.tag), s);
  opened(id, s);
}

void OpenElements::adopt(Slot first, Slot last, std::span<const Slot> keep, NodeId fresh,
                         std::vector<std::pair<NodeId, Slot>>& moved) {
  // Closes the live entries of the range that are not kept, passes over its
  // runs of tombstones and takes the kept entries out of their slots.
  moved.clear();
  std::size_t k = 0;
  for (Slot s = first; s <= last;) {
    if (is_tombstone(s)) {
      s = slots_[s] + 1;
      continue;
    }
    NodeId id = slots_[s];
    set_tombstone(s, true);
    if (k < keep.size() && keep[k] == s) {
      moved.emplace_back(id, s);
      ++k;
    } else {
      closed(id, s);
    }
    ++s;
  }
  Slot place = last - static_cast<Slot>(moved.size());
  for (auto& [id, s] : moved) {
    Slot from = s;
    s = place++;
    slots_[s] = id;
    set_tombstone(s, false);
    if (from == s) continue;
    Kind kind = kind_of(id);
    std::vector<Slot>& v = *positions(kind);
    if (is_heap(kind.ns, kind.tag)) {
      add_entry(v, true, s);
    } else {
      // Moves down past no element of its kind, so the list stays sorted.
      auto it = std::lower_bound(v.begin(), v.end(), from);
      if (it != v.end() && *it == from) *it = s;
    }
    if (special_known_ && special_ == from) special_ = s;
    if (scope_boundary_known_ && scope_boundary_ == from) scope_boundary_ = s;
  }
  slots_[last] = fresh;
  set_tombstone(last, false);
  Kind kind = kind_of(fresh);
  add_entry(*positions(kind), is_heap(kind.ns, kind.tag), last);
  opened(fresh, last);
  moved.emplace_back(fresh, last);
  Slot live_start = last + 1 - static_cast<Slot>(moved.size());
  if (live_start > first) make_tombstones(first, live_start - 1);
}

// Makes [lo, hi] (whose slots the caller has closed) a run of tombstones,
// joined with the runs next to it.
void OpenElements::make_tombstones(Slot lo, Slot hi) {
  set_tombstone(lo, true);
  set_tombstone(hi, true);
  if (lo > 0 && is_tombstone(lo - 1)) lo = slots_[lo - 1];
  if (hi + 1 < slots_.size() && is_tombstone(hi + 1)) hi = slots_[hi + 1];
  slots_[lo] = hi;
  slots_[hi] = lo;
}

void OpenElements::drop_top_tombstones() {
  if (slots_.empty() || !is_tombstone(top_slot())) return;
  slots_.resize(slots_[top_slot()]);
  trim_named(html_named_, static_cast<Slot>(slots_.size()));
  trim_named(foreign_named_, static_cast<Slot>(slots_.size()));
}

std::uint32_t OpenElements::count_above(Tag tag, Slot s, std::uint32_t limit) const {
  // Walks down the kind's list, dropping the stale entries it passes.
  std::vector<Slot>& v = html_[static_cast<std::size_t>(tag)];
  Kind k{Namespace::Html, tag, 0};
  std::uint32_t n = 0;
  std::size_t i = v.size();
  std::size_t w = v.size();
  while (i > 0 && v[i - 1] > s && n < limit) {
    --i;
    if (holds(v[i], k)) {
      v[--w] = v[i];
      ++n;
    }
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(w));
  return n;
}

Slot OpenElements::top(Tag tag) const { return top_of_kind({Namespace::Html, tag, 0}); }

Slot OpenElements::top_named(std::uint32_t name) const {
  return top_of_kind({Namespace::Html, Tag::Unknown, name});
}

Slot OpenElements::top_foreign(Tag tag, std::uint32_t name) const {
  if (tag == Tag::Unknown) return top_of_kind({Namespace::Svg, Tag::Unknown, name});
  return higher(top_of_kind({Namespace::Svg, tag, 0}), top_of_kind({Namespace::MathMl, tag, 0}));
}

Slot OpenElements::top_of(const ElementSet& set) const {
  Slot best = kNoSlot;
  auto scan = [&](const TagSet& tags, const std::array<std::uint32_t, kTagCount>& counts,
                  Namespace ns) {
    for (int w = 0; w < 2; ++w) {
      for (std::uint64_t bits = tags.word(w); bits != 0; bits &= bits - 1) {
        auto t = static_cast<std::size_t>(64 * w + std::countr_zero(bits));
        if (t < kTagCount && counts[t] != 0) {
          best = higher(best, top_of_kind({ns, static_cast<Tag>(t), 0}));
        }
      }
    }
  };
  scan(set.html, html_count_, Namespace::Html);
  scan(set.mathml, mathml_count_, Namespace::MathMl);
  scan(set.svg, svg_count_, Namespace::Svg);
  return best;
}

Slot OpenElements::top_scope_boundary() const {
  if (!scope_boundary_known_) {
    scope_boundary_ = top_of(kScopeBoundaries);
    scope_boundary_known_ = true;
  }
  return scope_boundary_;
}

Slot OpenElements::top_special() const {
  if (!special_known_) {
    special_ = top_of(kSpecial);
    special_known_ = true;
  }
  return special_;
}

}  // namespace pellomantix::html5
