// The named character references of HTML (generated table, see entities_table.inc).
#pragma once

#include <cstddef>
#include <string_view>

namespace pellomantix::html5 {

struct EntityMatch {
  std::size_t length = 0;  // bytes of the name matched, 0 for none
  std::string_view value;  // UTF-8 of the characters it stands for
};

// The longest reference name (without the '&') that `text` starts with.
EntityMatch longest_entity_prefix(std::string_view text);

}  // namespace pellomantix::html5
