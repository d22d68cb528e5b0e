// The plain-text reader: a .txt file's text is already what gets chunked.
#pragma once

#include "readers/reader.h"

namespace pellomantix {

class TextReader final : public Reader {
 public:
  // Always the input itself, without a copy.
  Result<ReaderOutput> read(std::string_view) const override { return ReaderOutput{}; }
};

}  // namespace pellomantix
