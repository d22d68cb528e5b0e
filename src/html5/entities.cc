#include "html5/entities.h"

#include <algorithm>
#include <iterator>

namespace pellomantix::html5 {
namespace {

struct Entity {
  std::string_view name;
  std::string_view value;
};

constexpr Entity kEntities[] = {
#include "html5/entities_table.inc"
};

constexpr std::size_t kLongestName = 32;

}  // namespace

// Narrows the sorted range of names that share the first k bytes of `text`, one
// byte at a time; a name exactly k bytes long sorts first in its range.
EntityMatch longest_entity_prefix(std::string_view text) {
  EntityMatch best;
  const Entity* lo = std::begin(kEntities);
  const Entity* hi = std::end(kEntities);
  std::size_t limit = std::min(text.size(), kLongestName);
  for (std::size_t k = 0; k < limit && lo != hi; ++k) {
    char c = text[k];
    lo = std::lower_bound(
        lo, hi, c, [k](const Entity& e, char ch) { return e.name.size() <= k || e.name[k] < ch; });
    hi = std::upper_bound(lo, hi, c, [k](char ch, const Entity& e) { return ch < e.name[k]; });
    if (lo != hi && lo->name.size() == k + 1) best = {k + 1, lo->value};
  }
  return best;
}

}  // namespace pellomantix::html5
