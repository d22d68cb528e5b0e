// The list of active formatting elements of tree construction. Internal to the
// parser.
//
// Entries form a doubly linked list in list order. Markers are not entries:
// each one starts a segment, and an entry records the segment it was added in,
// so "after the last marker" is a comparison. Each entry is also chained to the
// entries of the same tag and to those of the same tag and attributes (its key,
// an interned form of the attribute set), both in list order; "the last entry
// of this tag after the marker" and the three-entry rule then take a few steps
// whatever the list's length. An element in the list finds its entry through
// the document's builder_data.
//
// Keys are made only when the three-entry rule could apply: an entry added
// while its tag has fewer than two entries after the last marker keeps its
// attributes as they came, and gets its key once a third one arrives. So the
// entries of a tag without a key are always its newest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "html5/dom.h"
#include "html5/interner.h"
#include "html5/tokenizer.h"

namespace pellomantix::html5 {

using EntryId = std::uint32_t;
inline constexpr EntryId kNoEntry = UINT32_MAX;

class FormattingList {
 public:
  struct Entry {
    NodeId node = kNoNode;
    std::uint32_t slot = 0;  // the element's slot in the stack of open elements, while open
    std::uint32_t key = 0;
    std::uint32_t segment = 0;
    EntryId prev = kNoEntry;
    EntryId next = kNoEntry;
    EntryId tag_prev = kNoEntry;
    EntryId tag_next = kNoEntry;
    EntryId key_prev = kNoEntry;
    EntryId key_next = kNoEntry;
    Tag tag = Tag::Unknown;
    bool live = false;
    bool keyed = false;  // else `key` indexes the attributes kept in raw_
  };

  explicit FormattingList(Document& doc) : doc_(doc) {}

  // Adds an entry for the element of start tag `t` at the end, first removing
  // the earliest of three entries after the last marker with the same tag and
  // attributes, if there are three.
  EntryId push(NodeId node, const TagToken& t, std::uint32_t slot);
  void erase(EntryId e);
  // Moves `e` to just after `after` in list order.
  void move_after(EntryId e, EntryId after);
  // Makes `node` the element of `e`.
  void set_node(EntryId e, NodeId node);

  void push_marker() { markers_.push_back(++segments_); }
  // Removes the entries after the last marker, and the marker.
  void clear_to_marker();

  Entry& operator[](EntryId e) { return entries_[e]; }
  const Entry& operator[](EntryId e) const { return entries_[e]; }
  EntryId last() const { return tail_; }
  bool after_marker(EntryId e) const { return entries_[e].segment == segment(); }
  // The last entry with `tag` after the last marker, or kNoEntry.
  EntryId last_after_marker(Tag tag) const;
  // The entry of `node` (an element of a formatting tag), or kNoEntry.
  EntryId entry_of(NodeId node) const;

 private:
  std::uint32_t segment() const { return markers_.empty() ? 0 : markers_.back(); }
  EntryId allocate();
  // The key of a tag and a set of attributes (in any order; names unique).
  std::uint32_t key_of(Tag tag, std::vector<Attribute>& attributes);
  // Gives the entries of `tag` after the last marker that have none their key.
  void key_entries(Tag tag);
  void link_key(EntryId e);

  Document& doc_;
  std::vector<Entry> entries_;
  std::vector<EntryId> free_;
  EntryId head_ = kNoEntry;
  EntryId tail_ = kNoEntry;
  std::array<EntryId, kTagCount> tag_last_ = [] {
    std::array<EntryId, kTagCount> a;
    a.fill(kNoEntry);
    return a;
  }();
  std::vector<EntryId> key_last_;
  std::vector<std::uint32_t> markers_;  // segment of each marker
  std::uint32_t segments_ = 0;
  // Keys of tags with attributes; a tag without any has the key of its Tag.
  StringInterner keys_;
  std::string key_text_;
  std::vector<Attribute> attributes_;
  // The attributes of entries without a key, each name and value ended by a
  // NUL (which neither can hold); kPlain for a tag without attributes.
  std::string raw_;
  std::vector<std::size_t> raw_starts_ = {0};
  static constexpr std::uint32_t kPlain = UINT32_MAX;
};

}  // namespace pellomantix::html5
