// Well-formed UTF-8 as the Unicode standard defines it (Table 3-7): no overlong
// forms, no surrogates, nothing above U+10FFFF. Files must pass it before any
// reader sees them; paths are shown through the lossy form in messages.
#pragma once

#include <string>
#include <string_view>

namespace pellomantix {

// True when all of `text` is well-formed UTF-8 (the empty text included).
bool is_valid_utf8(std::string_view text);

// A copy of `bytes` in which each maximal ill-formed subpart is replaced by one
// U+FFFD, the replacement the Unicode standard recommends.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace pellomantix
