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

// Maps blocks of at least `MapFrom` bytes; new elements are left uninitialised,
// so a list can be sized once and then written exactly once.
template <class T, std::size_t MapFrom>
struct MappingAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = MappingAllocator<U, MapFrom>;
  };

  MappingAllocator() = default;
  template <class U>
  MappingAllocator(const MappingAllocator<U, MapFrom>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= MapFrom) return static_cast<T*>(map_large_block(bytes));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= MapFrom) {
      unmap_large_block(p, bytes);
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
using LargeAllocator = detail::MappingAllocator<T, detail::kLargeBlock>;
template <class T>
using ResultAllocator = detail::MappingAllocator<T, detail::kResultBlock>;

}  // namespace pellomantix
