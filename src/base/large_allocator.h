// Allocators for the big per-call lists, which map large blocks directly
// instead of taking them from the heap.
//
// LargeAllocator serves the engine's scratch lists (token spans, the character
// table): a list of megabytes is touched page by page right after it is
// allocated, and first-touch page faults can cost more than filling it, so
// blocks from 4 MiB are mapped and advised onto transparent huge pages where
// the system offers them. Smaller ones come from the heap, where glibc reuses
// the pages of the previous call.
//
// ResultAllocator serves the lists that carry results out (the records of a
// text, the files of a batch, the boundary's chunk values). It maps every block
// from glibc's own initial mmap threshold (128 KiB), so that malloc never frees
// a mapped block of ours: each such free raises malloc's trim threshold for
// every arena, after which each pool thread's arena keeps up to twice that
// block's size of free memory after a batch, which malloc_trim does not give
// back. These lists are written once and given up with their results, so
// mapping them costs little beside making them.
//
// Within a ScratchBlockReuse scope, a scratch block given back is kept and the
// next scratch block is made of it (see there); result blocks never are.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace pellomantix {

namespace detail {
inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
inline constexpr std::size_t kResultBlock = std::size_t{128} << 10;
void* map_large_block(std::size_t bytes);  // throws std::bad_alloc
void unmap_large_block(void* p, std::size_t bytes) noexcept;
void* map_scratch_block(std::size_t bytes);  // throws std::bad_alloc
void unmap_scratch_block(void* p, std::size_t bytes) noexcept;

// Maps blocks of at least `MapFrom` bytes; new elements are left uninitialised,
// so a list can be sized once and then written exactly once. `Scratch` blocks
// may be made of one given back before (ScratchBlockReuse).
template <class T, std::size_t MapFrom, bool Scratch>
struct MappingAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = MappingAllocator<U, MapFrom, Scratch>;
  };

  MappingAllocator() = default;
  template <class U>
  MappingAllocator(const MappingAllocator<U, MapFrom, Scratch>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= MapFrom) {
      return static_cast<T*>(Scratch ? map_scratch_block(bytes) : map_large_block(bytes));
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= MapFrom) {
      if (Scratch) {
        unmap_scratch_block(p, bytes);
      } else {
        unmap_large_block(p, bytes);
      }
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const MappingAllocator&, const MappingAllocator&) { return true; }
};
}  // namespace detail

template <class T>
using LargeAllocator = detail::MappingAllocator<T, detail::kLargeBlock, true>;
template <class T>
using ResultAllocator = detail::MappingAllocator<T, detail::kResultBlock, false>;

// While one is open on a thread, the largest scratch block given back on that
// thread stays mapped, and the next scratch block is made of it: resized by the
// kernel, which keeps its pages (moving them, not their contents, if it must),
// so that its pages already cleared and touched are written again instead of
// fresh ones that the kernel must clear first. A call that drops one big list
// before it makes the next (the token list, then the character table) thus
// clears only what the second needs beyond the first. The kept block is given
// back when the scope closes, so nothing outlives the call that opens it.
// Scopes do not nest: an inner one does nothing.
class ScratchBlockReuse {
 public:
  ScratchBlockReuse() noexcept;
  ~ScratchBlockReuse() { close(); }
  // Gives the kept block back now, once no list is left to be made of it (a
  // text without a table), so that it is not held while the results are made;
  // blocks given back later are unmapped at once.
  void close() noexcept;
  ScratchBlockReuse(const ScratchBlockReuse&) = delete;
  ScratchBlockReuse& operator=(const ScratchBlockReuse&) = delete;

 private:
  bool opened_;  // false for an inner scope, and once closed
};

}  // namespace pellomantix
