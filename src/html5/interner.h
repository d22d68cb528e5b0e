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

// Strings mapped to dense ids 0, 1, 2, ... in the order they were first seen,
// kept in one buffer (a few bytes per string beyond its characters). Not
// thread-safe; one per parse.
class StringInterner {
 public:
  // The id of `s`, adding it when new.
  std::uint32_t intern(std::string_view s);
  // The id of `s`, or kNotFound.
  std::uint32_t find(std::string_view s) const;
  static constexpr std::uint32_t kNotFound = UINT32_MAX;
  // Valid until the next intern().
  std::string_view get(std::uint32_t id) const {
    return std::string_view(chars_).substr(starts_[id], starts_[id + 1] - starts_[id]);
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(starts_.size() - 1); }

 private:
  void grow();

  std::string chars_;
  std::vector<std::size_t> starts_ = {0};  // starts_[id]..starts_[id + 1]: string id
  std::vector<std::uint32_t> slots_;       // open addressing: id + 1, or 0 for empty
  HashKey key_ = process_hash_key();
};

}  // namespace pellomantix::html5
