#include "base/large_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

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

namespace {

// The calling thread's kept scratch block, while a reuse scope is open.
struct KeptBlock {
  bool scope_open = false;
  void* block = nullptr;
  std::size_t bytes = 0;
};

thread_local KeptBlock kept;

#if defined(MREMAP_MAYMOVE)
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// `block` (of `old_bytes`) resized to `bytes`, its pages kept; null if the
// kernel refuses. It grows in place where the addresses after it are free;
// otherwise it moves to an address at the same offset within a huge page, so
// that its huge pages move whole instead of being split into small ones.
void* resize_block(void* block, std::size_t old_bytes, std::size_t bytes) {
  void* const in_place = mremap(block, old_bytes, bytes, 0);
  if (in_place != MAP_FAILED) return in_place;
  const std::size_t span = bytes + kHugePage;
  void* const area = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(block) % kHugePage;
  const std::uintptr_t target =
      (base - base % kHugePage) + offset + (offset < base % kHugePage ? kHugePage : 0);
  void* const moved = mremap(block, old_bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED,
                             reinterpret_cast<void*>(target));
  if (moved == MAP_FAILED) {
    munmap(area, span);
    return nullptr;
  }
  // What the moved block does not cover of the reserved area.
  if (target > base) munmap(area, target - base);
  const std::uintptr_t end = target + bytes;  // page-rounded by the kernel
  const std::uintptr_t page_end = (end + 4095) & ~std::uintptr_t{4095};
  if (base + span > page_end) munmap(reinterpret_cast<void*>(page_end), base + span - page_end);
  return moved;
}
#endif

}  // namespace

void* map_scratch_block(std::size_t bytes) {
  if (kept.block != nullptr) {
    void* const old = std::exchange(kept.block, nullptr);
#if defined(MREMAP_MAYMOVE)
    if (void* const p = resize_block(old, kept.bytes, bytes)) return p;
#endif
    unmap_large_block(old, kept.bytes);
  }
  return map_large_block(bytes);
}

void unmap_scratch_block(void* p, std::size_t bytes) noexcept {
  if (!kept.scope_open) return unmap_large_block(p, bytes);
  if (kept.block != nullptr && kept.bytes >= bytes) return unmap_large_block(p, bytes);
  if (kept.block != nullptr) unmap_large_block(kept.block, kept.bytes);
  kept.block = p;
  kept.bytes = bytes;
}

}  // namespace pellomantix::detail

namespace pellomantix {

ScratchBlockReuse::ScratchBlockReuse() noexcept : opened_(!detail::kept.scope_open) {
  detail::kept.scope_open = true;
}

void ScratchBlockReuse::close() noexcept {
  if (!opened_) return;
  opened_ = false;
  detail::KeptBlock& k = detail::kept;
  if (k.block != nullptr) detail::unmap_large_block(k.block, k.bytes);
  k = detail::KeptBlock{};
}

}  // namespace pellomantix
