// An allocator for the engine's big per-call lists (token spans, the character
// table). A list of many megabytes is touched page by page right after it is
// allocated, so first-touch page faults can cost more than filling it; large
// blocks are therefore mapped directly and, where the system offers it, backed
// by transparent huge pages. Small blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace pellomantix {

namespace detail {
inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
void* map_large_block(std::size_t bytes);  // throws std::bad_alloc
void unmap_large_block(void* p, std::size_t bytes) noexcept;
}  // namespace detail

template <class T>
struct LargeAllocator {
  using value_type = T;

  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= detail::kLargeBlock) return static_cast<T*>(detail::map_large_block(bytes));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= detail::kLargeBlock) {
      detail::unmap_large_block(p, bytes);
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }
  // New elements are left uninitialised, so a list can be sized once and then
  // written exactly once.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

}  // namespace pellomantix
