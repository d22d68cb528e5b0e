#include "readers/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/utf8.h"

namespace pellomantix {
namespace {

// Room for a file whose size the system does not report (/proc).
constexpr std::size_t kMinimumCapacity = 4096;
// Some systems refuse single reads above 2 GiB.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;
// No allocation may exceed the largest object size.
constexpr std::size_t kLargestBuffer = std::numeric_limits<std::ptrdiff_t>::max();

ChunkError system_error(int number) { return os_error(describe_os_error(number)); }
ChunkError out_of_memory() { return os_error("out of memory"); }

// strerror_r has two shapes: the GNU one returns the text, the POSIX one fills
// the buffer and returns a status.
template <class Returned>
const char* error_text(Returned returned, const char* buffer) {
  if constexpr (std::is_same_v<Returned, int>) {
    return returned == 0 ? buffer : nullptr;
  } else {
    return returned;
  }
}

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The reported size is a hint: one byte more lets the end be seen without
// growing, and a file that grows meanwhile is still read to its end. A read
// that brings the content up to the reported size but not the byte beyond it
// has met the end, which saves the empty read that would confirm it; a file
// that reports no size (/proc) or comes short of it (network file systems may
// return less than asked) is read until a read brings nothing.
Result<FileContent> read_all(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return system_error(errno);
  if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
  // A FIFO, socket or device may never end (/dev/zero) or may block.
  if (!S_ISREG(info.st_mode)) return os_error("not a regular file");
  const std::uintmax_t hint = info.st_size > 0 ? info.st_size : 0;
  if (hint >= kLargestBuffer) return out_of_memory();
  FileContent content;
  std::size_t capacity = std::max<std::size_t>(hint + 1, kMinimumCapacity);
  content.data.reset(static_cast<char*>(std::malloc(capacity)));
  if (!content.data) return out_of_memory();
  while (true) {
    if (content.size == capacity) {
      if (capacity > kLargestBuffer / 2) return out_of_memory();
      char* grown = static_cast<char*>(std::realloc(content.data.get(), capacity * 2));
      if (!grown) return out_of_memory();
      (void)content.data.release();
      content.data.reset(grown);
      capacity *= 2;
    }
    const std::size_t room = std::min(capacity - content.size, kLargestRead);
    const ssize_t got = ::read(fd, content.data.get() + content.size, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (got == 0) return content;
    content.size += static_cast<std::size_t>(got);
    const bool short_read = static_cast<std::size_t>(got) < room;
    if (short_read && hint > 0 && content.size == hint) return content;
  }
}

}  // namespace

std::string describe_os_error(int number) {
  char buffer[256];
  const char* text = error_text(::strerror_r(number, buffer, sizeof buffer), buffer);
  std::string description = text ? text : "Unknown error " + std::to_string(number);
  return description + " (os error " + std::to_string(number) + ")";
}

Result<FileContent> read_utf8_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return os_error("file name contained an unexpected NUL byte");
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer (regular files
  // ignore it); O_NOCTTY keeps a terminal from becoming the controlling one.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_error(errno);
  Result<FileContent> content = [&] {
    const OpenFile file(fd);
    return read_all(file.fd());
  }();
  if (content.ok() && !is_valid_utf8(content.value().bytes())) {
    return os_error("stream did not contain valid UTF-8");
  }
  return content;
}

}  // namespace pellomantix
