// One file in, chunk records out: the unit of work of chunk_files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace pellomantix {

// The extension of `path` (bytes, not necessarily UTF-8), borrowing from it:
// the bytes after the last '.' of the file name, which is the last '/'-separated
// piece other than "" and ".". Absent when there is no file name (or it is
// ".."), when the name has no '.' other than a leading one, or when the
// extension is not valid UTF-8. Empty for a name that ends in '.'.
std::optional<std::string_view> path_extension(std::string_view path);

// Chooses the reader by the extension (lower-cased by the full Unicode mapping)
// before touching the file, reads the file whole as UTF-8, drops one leading
// byte-order mark, converts it with the reader and chunks the result with
// chunk_text, whose records or error come back unchanged; offsets count
// characters of the converted text. `path` is borrowed and handed to the
// system as it is. Other errors: Value for a missing or unsupported extension,
// Os "failed to read '{path}': {cause}" for a failed read (path shown with
// ill-formed UTF-8 replaced). Keeps no state; safe on any number of threads.
Result<ChunkRecords> chunk_file(const std::string& path, std::uint64_t max_tokens,
                                std::uint64_t overlap, std::string_view strategy);

}  // namespace pellomantix
