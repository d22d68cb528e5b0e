// Which reader turns a file into plain text, by the file's lower-cased extension.
#pragma once

#include <string_view>

#include "readers/reader.h"

namespace pellomantix {

// Shown in the message for an extension that has no reader.
inline constexpr std::string_view SUPPORTED_EXTENSIONS = ".txt, .md, .markdown, .html, .htm";

// The reader for an already lower-cased extension (compared byte for byte), or
// null when there is none. The reader is a process-wide stateless instance.
const Reader* reader_for_extension(std::string_view extension);

}  // namespace pellomantix
