// Reading one input file whole, as UTF-8 text.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/types.h"

namespace pellomantix {

// The bytes of one file, in one owned buffer.
struct FileContent {
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data;
  std::size_t size = 0;

  std::string_view bytes() const { return {data.get(), size}; }
};

// Opens `path` (the file system's bytes) read-only without waiting, reads it to
// its end if it is a regular file (an interrupted read is repeated), closes it
// and checks that the content is well-formed UTF-8. Nothing is written. Errors
// are of kind Os and carry only the cause: "{description} (os error {number})"
// when the system refuses (a directory gives the system's EISDIR), "not a
// regular file" for a FIFO, socket or device, "stream did not contain valid
// UTF-8", "file name contained an unexpected NUL byte", or "out of memory" when
// no buffer for the content can be had.
Result<FileContent> read_utf8_file(const std::string& path);

// "{description} (os error {number})" for an error number, with the platform's
// description, obtained thread-safely.
std::string describe_os_error(int number);

}  // namespace pellomantix
