/*
 * Computes the keyed hash and uses it to give equal strings equal ids. StringInterner hashes a
 * string and lets IdTable probe for it, comparing candidates through get(); only when the table
 * hands back the next free id are the characters stored. IdTable itself holds no characters, and
 * grows by placing its slots again from the hash bits they keep.
 */
#include "html5/interner.h"

#include <chrono>
#include <new>
#include <random>

namespace pellomantix::html5 {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  template <int c>
  void absorb(std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < c; ++i) round();
    v0 ^= m;
  }
};

std::uint64_t load_le64(const char* p) {
  std::uint64_t m = 0;
  // Built by shifts, so the result does not depend on the host's byte order or on alignment; the
  // unsigned cast stops sign extension.
  for (int i = 7; i >= 0; --i) m = (m << 8) | static_cast<unsigned char>(p[i]);
  return m;
}

HashKey draw_key() {
  try {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> any;
    return {any(device), any(device)};
  } catch (...) {
    // Without a random device the hash still works; only its key is guessable.
    auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return {now ^ reinterpret_cast<std::uintptr_t>(&now), ~now};
  }
}

}  // namespace

template <int c, int d>
std::uint64_t sip_hash(std::string_view bytes, HashKey key) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
             key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  std::size_t full = bytes.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < full; i += 8) s.absorb<c>(load_le64(bytes.data() + i));
  // The tail has at most 7 bytes and so never reaches the top byte, which holds the length modulo
  // 256. For 13 bytes, one full word is absorbed, then 5 bytes in bits 0 to 39 with 13 on top.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t i = full; i < bytes.size(); ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - full));
  }
  s.absorb<c>(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The template's body is visible only here, so other round counts need their own instantiation to
// link.
template std::uint64_t sip_hash<1, 3>(std::string_view, HashKey);
template std::uint64_t sip_hash<2, 4>(std::string_view, HashKey);

HashKey process_hash_key() {
  static const HashKey key = draw_key();
  return key;
}

void IdTable::clear(std::size_t keep_bytes) {
  if (slots_.size() * sizeof(Slot) > keep_bytes) {
    // The swap frees the memory, whereas clear() below keeps the capacity for the next reserve.
    decltype(slots_)().swap(slots_);
  } else {
    slots_.clear();
  }
}

void IdTable::reserve(std::size_t count) {
  // A power of two, as probing masks with size - 1. 12 ids fit in 16 slots (48 <= 48); 13 need 32.
  std::size_t size = 16;
  while (4 * count > 3 * size) size *= 2;
  if (size <= slots_.size()) return;
  // Positions come from the 32 bits kept, so the table stops there.
  if (size > std::size_t{1} << 32) throw std::bad_alloc();
  if (slots_.empty()) {
    slots_.assign(size, Slot{});
    return;
  }
  decltype(slots_) slots(size, Slot{});
  const std::size_t mask = size - 1;
  for (const Slot& slot : slots_) {
    if (slot.id_plus_one == 0) continue;
    // The ids are distinct, so the first empty slot will do and no strings are compared.
    std::size_t i = slot.hash & mask;
    while (slots[i].id_plus_one != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  slots_ = std::move(slots);
}

std::uint32_t StringInterner::intern(std::string_view s) {
  const std::uint32_t id =
      ids_.find_or_add(sip_hash(s, key_), size(), [&](std::uint32_t i) { return get(i) == s; });
  // Only a new string gets the id size(). After "ab" and "c", starts_ is {0, 2, 3}.
  if (id == size()) {
    chars_.append(s);
    starts_.push_back(chars_.size());
  }
  return id;
}

std::uint32_t StringInterner::find(std::string_view s) const {
  return ids_.find(sip_hash(s, key_), [&](std::uint32_t i) { return get(i) == s; });
}

}  // namespace pellomantix::html5
