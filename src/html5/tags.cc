#include "html5/tags.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pellomantix::html5 {
namespace {

constexpr std::array<std::string_view, kTagCount> kNames = {
#define PELLOMANTIX_HTML5_TAG_NAME(id, name) name,
    PELLOMANTIX_HTML5_TAGS(PELLOMANTIX_HTML5_TAG_NAME)
#undef PELLOMANTIX_HTML5_TAG_NAME
};

static_assert(std::is_sorted(kNames.begin(), kNames.end()), "tag names must stay sorted");

// Tag lookup runs for every tag token, so it goes through a small open-addressing
// hash table built at compile time instead of a search over the names.
constexpr std::size_t kSlots = 512;

constexpr std::size_t slot_of(std::string_view name) {
  std::size_t h = name.size() * 131;
  for (char c : name) h = h * 33 + static_cast<unsigned char>(c);
  return h % kSlots;
}

constexpr std::array<std::uint8_t, kSlots> make_slots() {
  std::array<std::uint8_t, kSlots> slots{};
  for (auto& s : slots) s = static_cast<std::uint8_t>(Tag::Unknown);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    std::size_t s = slot_of(kNames[i]);
    while (slots[s] != static_cast<std::uint8_t>(Tag::Unknown)) s = (s + 1) % kSlots;
    slots[s] = static_cast<std::uint8_t>(i);
  }
  return slots;
}

constexpr std::array<std::uint8_t, kSlots> kSlotTags = make_slots();

constexpr std::size_t kLongestName =
    std::max_element(kNames.begin(), kNames.end(),
                     [](auto a, auto b) { return a.size() < b.size(); }) -> size();

// Names are a few bytes long: a loop beats a call to memcmp.
bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

Tag tag_from_name(std::string_view lower_name) {
  if (lower_name.size() > kLongestName) return Tag::Unknown;
  for (std::size_t s = slot_of(lower_name);; s = (s + 1) % kSlots) {
    std::uint8_t t = kSlotTags[s];
    if (t == static_cast<std::uint8_t>(Tag::Unknown)) return Tag::Unknown;
    if (same_bytes(kNames[t], lower_name)) return static_cast<Tag>(t);
  }
}

std::string_view tag_name(Tag tag) { return kNames[static_cast<std::size_t>(tag)]; }

}  // namespace pellomantix::html5
