/*
 * Checks when memory taken through LargeAllocator is unmapped and when a ScratchBlockReuse scope
 * keeps it for the next list. Each test notes a list's address, lets the list die and then asks
 * the kernel whether that page is still mapped. Reuse itself is shown by a value written through
 * one list and read through the next, which works only because a sized list does not clear its
 * entries. The nesting of the braces sets the order of destruction and is part of each test.
 */
#include "base/large_allocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellomantix {
namespace {

using Scratch = std::vector<std::uint64_t, LargeAllocator<std::uint64_t>>;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Whether the page at `p` is mapped (msync fails with ENOMEM where nothing is).
bool is_mapped(const void* p) {
  // msync wants a page-aligned address, so 0x7f1234 becomes 0x7f1000; an unaligned one would fail
  // with another error and pass for mapped.
  const auto page = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{4095};
  return msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

// Writes every entry of `list` and sums them back, so that a block mapped
// shorter than the list shows as a fault.
std::uint64_t write_all(Scratch& list) {
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = i;
  std::uint64_t sum = 0;
  for (const std::uint64_t v : list) sum += v;
  return sum;
}

TEST(ScratchBlockReuse, NextListIsMadeOfTheBlockGivenBack) {
  struct Case {
    std::size_t first_mib;
    std::size_t second_mib;
  };
  // The kept block has to grow, shrink, or serve at the same size.
  for (const Case c : {Case{8, 40}, Case{40, 8}, Case{16, 16}, Case{5, 7}}) {
    SCOPED_TRACE(testing::Message() << c.first_mib << " MiB, then " << c.second_mib << " MiB");
    const void* second_block = nullptr;
    {
      // Declared before the lists, so it is destroyed after both.
      const ScratchBlockReuse reuse;
      {
        Scratch first(c.first_mib * kMiB / sizeof(std::uint64_t));
        first[0] = 0x5eed;
        first.back() = 0x5eed;
      }
      Scratch second(c.second_mib * kMiB / sizeof(std::uint64_t));
      // The first list's pages, with what was written on them.
      EXPECT_EQ(second[0], 0x5eedu);
      const std::size_t n = second.size();
      // The entries are 0 to n - 1, so 8 MiB holds 1048576 of them with the sum 549755289600.
      EXPECT_EQ(write_all(second), n * (n - 1) / 2);
      second_block = second.data();
    }
    EXPECT_FALSE(is_mapped(second_block)) << "the kept block outlived its scope";
  }
}

TEST(ScratchBlockReuse, OutsideAScopeBlocksAreGivenBackAtOnce) {
  const void* block = nullptr;
  {
    Scratch list(8 * kMiB / sizeof(std::uint64_t));
    list[0] = 1;
    block = list.data();
  }
  EXPECT_FALSE(is_mapped(block));
}

TEST(ScratchBlockReuse, ClosingGivesTheKeptBlockBackAtOnce) {
  ScratchBlockReuse reuse;
  const void* kept = nullptr;
  {
    Scratch list(8 * kMiB / sizeof(std::uint64_t));
    list[0] = 1;
    kept = list.data();
  }
  EXPECT_TRUE(is_mapped(kept));
  // The scope object is still alive here, so the unmapping has to come from close and not from its
  // destructor.
  reuse.close();
  EXPECT_FALSE(is_mapped(kept));
  const void* later = nullptr;
  {
    Scratch list(8 * kMiB / sizeof(std::uint64_t));
    list[0] = 1;
    later = list.data();
  }
  EXPECT_FALSE(is_mapped(later)) << "a block given back after close was kept";
}

TEST(ScratchBlockReuse, InnerScopeLeavesTheBlockToTheOuter) {
  const ScratchBlockReuse outer;
  const void* block = nullptr;
  {
    // Declared before the list, so the list gives its block back while both scopes are open, and
    // then the inner one ends.
    const ScratchBlockReuse inner;
    Scratch list(8 * kMiB / sizeof(std::uint64_t));
    list[0] = 0x5eed;
    block = list.data();
  }
  EXPECT_TRUE(is_mapped(block));
  Scratch next(8 * kMiB / sizeof(std::uint64_t));
  EXPECT_EQ(next[0], 0x5eedu);
}

}  // namespace
}  // namespace pellomantix
