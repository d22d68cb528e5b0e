#include "html5/open_elements.h"

#include <algorithm>
#include <bit>

namespace pellomantix::html5 {

const std::array<std::uint8_t, OpenElements::kKinds> OpenElements::kKindFlags = [] {
  std::array<std::uint8_t, kKinds> flags{};
  for (std::size_t t = 0; t < kTagCount; ++t) {
    auto tag = static_cast<Tag>(t);
    for (Namespace ns : {Namespace::Html, Namespace::Svg, Namespace::MathMl}) {
      std::uint8_t& f = flags[kind_index(ns, tag)];
      if (kScope.has(ns, tag)) f |= kBoundaryKind;
      if (kSpecial.has(ns, tag)) f |= kSpecialKind;
    }
    if (kFormatting.has(tag)) flags[kind_index(Namespace::Html, tag)] |= kHeapKind;
  }
  return flags;
}();

OpenElements::OpenElements(Document& doc, std::size_t expected_depth)
    : doc_(doc), expected_depth_(expected_depth) {
  slots_.reserve(expected_depth);
}

void OpenElements::set_tombstone(Slot s, bool on) {
  if (!on && !any_tombstones_) return;
  any_tombstones_ = true;
  std::size_t word = s / 64;
  if (word >= tombstones_.size()) {
    if (!on) return;
    tombstones_.resize(word + 1, 0);
  }
  std::uint64_t bit = std::uint64_t{1} << (s % 64);
  tombstones_[word] = on ? tombstones_[word] | bit : tombstones_[word] & ~bit;
}

Slot OpenElements::top_of_name(bool html, std::uint32_t name) const {
  Named& n = named(html);
  if (name >= n.top.size()) return kNoSlot;
  std::uint32_t i = n.top[name];
  while (i != kNoIndex && !holds_named(n.entries[i].slot, html, name)) i = n.entries[i].below;
  n.top[name] = i;
  return i == kNoIndex ? kNoSlot : n.entries[i].slot;
}

void OpenElements::add_named(bool html, std::uint32_t name, Slot s) {
  Named& n = named(html);
  trim_named(n, s);
  if (n.top.size() <= name) {
    make_room(n.top, name + 1);
    n.top.resize(name + 1, kNoIndex);
  }
  make_room(n.entries, n.entries.size() + 1);
  n.entries.push_back({s, name, n.top[name]});
  n.top[name] = static_cast<std::uint32_t>(n.entries.size() - 1);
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

// Only for formatting elements: the inner loop of the adoption agency.
void OpenElements::replace(Slot s, NodeId id) {
  closed(slots_[s], s);
  slots_[s] = id;
  const Node& n = doc_.node(id);
  std::size_t kind = kind_index(n.ns, n.tag);
  open_elements_detail::add_entry(positions_[kind], is_heap(kind), s);
  opened(id, n.ns, n.tag, s);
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
  // The kept entries are the furthest block (a special element) and formatting
  // elements, all of known tags.
  Slot place = last - static_cast<Slot>(moved.size());
  for (auto& [id, s] : moved) {
    Slot from = s;
    s = place++;
    slots_[s] = id;
    set_tombstone(s, false);
    if (from == s) continue;
    const Node& n = doc_.node(id);
    std::size_t kind = kind_index(n.ns, n.tag);
    std::vector<Slot>& v = positions_[kind];
    if (is_heap(kind)) {
      open_elements_detail::add_entry(v, true, s);
    } else {
      // Moves down past no element of its kind, so the list stays sorted.
      auto it = std::lower_bound(v.begin(), v.end(), from);
      if (it != v.end() && *it == from) *it = s;
    }
    specials_.moved(from, s);
    scope_boundaries_.moved(from, s);
  }
  slots_[last] = fresh;
  set_tombstone(last, false);
  const Node& n = doc_.node(fresh);
  std::size_t kind = kind_index(n.ns, n.tag);
  open_elements_detail::add_entry(positions_[kind], is_heap(kind), last);
  opened(fresh, n.ns, n.tag, last);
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
  if (!any_tombstones_ || slots_.empty() || !is_tombstone(top_slot())) return;
  slots_.resize(slots_[top_slot()]);
  trim_named(html_named_, static_cast<Slot>(slots_.size()));
  trim_named(foreign_named_, static_cast<Slot>(slots_.size()));
}

std::uint32_t OpenElements::count_above(Tag tag, Slot s, std::uint32_t limit) const {
  // Walks down the kind's list, dropping the stale entries it passes.
  std::size_t kind = kind_index(Namespace::Html, tag);
  std::vector<Slot>& v = positions_[kind];
  std::uint32_t n = 0;
  std::size_t i = v.size();
  std::size_t w = v.size();
  while (i > 0 && v[i - 1] > s && n < limit) {
    --i;
    if (holds(v[i], kind)) {
      v[--w] = v[i];
      ++n;
    }
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(w));
  return n;
}

Slot OpenElements::top_named(std::uint32_t name) const { return top_of_name(true, name); }

Slot OpenElements::top_foreign(Tag tag, std::uint32_t name) const {
  if (tag == Tag::Unknown) return top_of_name(false, name);
  return higher(top_of_kind(kind_index(Namespace::Svg, tag)),
                top_of_kind(kind_index(Namespace::MathMl, tag)));
}

// Looks only at the tags of the set that have open elements.
Slot OpenElements::top_of(const ElementSet& set) const {
  Slot best = kNoSlot;
  auto scan = [&](TagSet tags, Namespace ns) {
    tags = tags & open_tags_[static_cast<std::size_t>(ns)];
    for (int w = 0; w < 2; ++w) {
      for (std::uint64_t bits = tags.word(w); bits != 0; bits &= bits - 1) {
        auto t = static_cast<Tag>(64 * w + std::countr_zero(bits));
        best = higher(best, top_of_kind(kind_index(ns, t)));
      }
    }
  };
  scan(set.html, Namespace::Html);
  scan(set.mathml, Namespace::MathMl);
  scan(set.svg, Namespace::Svg);
  return best;
}

Slot OpenElements::top_scope_boundary() const {
  if (!scope_boundaries_.known()) scope_boundaries_.set(top_of(kScope));
  return scope_boundaries_.top();
}

Slot OpenElements::top_special() const {
  if (!specials_.known()) specials_.set(top_of(kSpecial));
  return specials_.top();
}

// An element of the category opened at the top (or, for the formatting
// elements the adoption agency places mid-stack, never one of these two
// categories).
void OpenElements::TopCache::push_slow(Slot s) {
  if (!known_) {
    set(s);
    return;
  }
  std::copy(slots_.begin() + kSize / 2, slots_.end(), slots_.begin());
  size_ -= kSize / 2;
  slots_[size_++] = s;
}

void OpenElements::TopCache::left_slow(Slot s) {
  if (!known_) return;
  auto end = slots_.begin() + static_cast<std::ptrdiff_t>(size_);
  auto it = std::find(slots_.begin(), end, s);
  if (it == end) return;  // below the ones kept
  std::copy(it + 1, end, it);
  // Out of entries, the next top is below what was kept: find it again.
  if (--size_ == 0) known_ = false;
}

void OpenElements::TopCache::moved(Slot from, Slot to) {
  if (!known_) return;
  auto end = slots_.begin() + static_cast<std::ptrdiff_t>(size_);
  auto it = std::find(slots_.begin(), end, from);
  if (it != end) *it = to;
}

}  // namespace pellomantix::html5
