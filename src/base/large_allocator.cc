#include "base/large_allocator.h"

#include <sys/mman.h>

namespace pellomantix::detail {

void* map_large_block(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  // Only advice: a system without transparent huge pages maps ordinary pages.
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void unmap_large_block(void* p, std::size_t bytes) noexcept { munmap(p, bytes); }

}  // namespace pellomantix::detail
