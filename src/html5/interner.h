// Hashing and interning of strings that the input chooses (element names,
// attribute names, attribute sets), so that no input can make a lookup slow.
//
// The hash is SipHash under a key drawn once per process at random: an input
// cannot be crafted to make many strings collide in a table, as it could against
// a fixed hash. Results never depend on the key, only the order of probing does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/large_allocator.h"

namespace pellomantix::html5 {

struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash-c-d of `bytes` under `key`: c rounds per 8 bytes and d at the end.
// The tables use SipHash-1-3, as Rust's hash maps do; 2-4 is the reference.
template <int c = 1, int d = 3>
std::uint64_t sip_hash(std::string_view bytes, HashKey key);

// The key of this process, drawn at the first call; safe to call from any thread.
HashKey process_hash_key();

// An open-addressing table of ids by the hashes of strings kept elsewhere. Each
// slot holds an id and the low 32 bits of its hash, so a probe reads a string
// only where those bits agree, and the table grows from what it holds without
// hashing any string again: once the table outgrows the caches, a lookup costs
// one miss instead of one per string compared. Large tables are mapped directly
// (LargeAllocator), onto huge pages where the system offers them.
class IdTable {
 public:
  static constexpr std::uint32_t kNotFound = UINT32_MAX;
  // The id added under `hash` for which same(id) holds, or kNotFound.
  template <class Same>
  std::uint32_t find(std::uint64_t hash, Same&& same) const;
  // The same, but when there is none, `id` is added and returned. Ids are
  // dense: the table holds 0 to id - 1.
  template <class Same>
  std::uint32_t find_or_add(std::uint64_t hash, std::uint32_t id, Same&& same);
  bool empty() const { return slots_.empty(); }
  // Room for `count` ids without growing (an empty table reuses its memory).
  void reserve(std::size_t count);
  // Empties the table; a table of more than `keep_bytes` gives its memory back.
  void clear(std::size_t keep_bytes);

 private:
  struct Slot {
    std::uint32_t id_plus_one = 0;  // 0: empty
    std::uint32_t hash = 0;
  };

  std::vector<Slot, LargeAllocator<Slot>> slots_;
};

template <class Same>
std::uint32_t IdTable::find(std::uint64_t hash, Same&& same) const {
  if (slots_.empty()) return kNotFound;
  const auto h = static_cast<std::uint32_t>(hash);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.id_plus_one == 0) return kNotFound;
    if (slot.hash == h && same(slot.id_plus_one - 1)) return slot.id_plus_one - 1;
  }
}

template <class Same>
std::uint32_t IdTable::find_or_add(std::uint64_t hash, std::uint32_t id, Same&& same) {
  // At most three quarters of the slots are used, so probing ends at an empty one.
  if (4 * (std::size_t{id} + 1) > 3 * slots_.size()) reserve(std::size_t{id} + 1);
  const auto h = static_cast<std::uint32_t>(hash);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.id_plus_one == 0) {
      slot = {id + 1, h};
      return id;
    }
    if (slot.hash == h && same(slot.id_plus_one - 1)) return slot.id_plus_one - 1;
  }
}

// Strings mapped to dense ids 0, 1, 2, ... in the order they were first seen,
// kept in one buffer (a few bytes per string beyond its characters). Not
// thread-safe; one per parse.
class StringInterner {
 public:
  // The id of `s`, adding it when new.
  std::uint32_t intern(std::string_view s);
  // The id of `s`, or kNotFound.
  std::uint32_t find(std::string_view s) const;
  static constexpr std::uint32_t kNotFound = IdTable::kNotFound;
  // Valid until the next intern().
  std::string_view get(std::uint32_t id) const {
    return std::string_view(chars_).substr(starts_[id], starts_[id + 1] - starts_[id]);
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(starts_.size() - 1); }

 private:
  std::string chars_;
  std::vector<std::size_t> starts_ = {0};  // starts_[id]..starts_[id + 1]: string id
  IdTable ids_;
  HashKey key_ = process_hash_key();
};

}  // namespace pellomantix::html5
