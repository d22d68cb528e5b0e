#include "html5/tags.h"

#include <algorithm>
#include <array>

namespace pellomantix::html5 {
namespace {

constexpr std::array<std::string_view, kTagCount> kNames = {
#define PELLOMANTIX_HTML5_TAG_NAME(id, name) name,
    PELLOMANTIX_HTML5_TAGS(PELLOMANTIX_HTML5_TAG_NAME)
#undef PELLOMANTIX_HTML5_TAG_NAME
};

static_assert(std::is_sorted(kNames.begin(), kNames.end()), "tag names must stay sorted");

}  // namespace

Tag tag_from_name(std::string_view lower_name) {
  const auto* it = std::lower_bound(kNames.begin(), kNames.end(), lower_name);
  if (it == kNames.end() || *it != lower_name) return Tag::Unknown;
  return static_cast<Tag>(it - kNames.begin());
}

std::string_view tag_name(Tag tag) { return kNames[static_cast<std::size_t>(tag)]; }

}  // namespace pellomantix::html5
