// A document reader turns the text of one file into the plain text that is chunked.
// Readers hold no state, so one instance of each serves every call on every thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace pellomantix {

// What a reader makes of its input: absent for the input itself, unchanged and
// borrowed; otherwise a new owned UTF-8 string.
using ReaderOutput = std::optional<std::string>;

class Reader {
 public:
  virtual ~Reader() = default;
  // `text` is borrowed UTF-8. Only a reader whose parser cannot take a text (the
  // HTML reader, past its size limit) ever returns an error.
  virtual Result<ReaderOutput> read(std::string_view text) const = 0;
};

}  // namespace pellomantix
