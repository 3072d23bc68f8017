// Per-cluster arrays that cost nothing until they are written: a volume of
// 2^20 clusters or more needs several arrays of one entry per cluster, and
// filling each with zeros before the walk touches a few of them would cost
// more than the walk.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace fatextents::tool {

// Blocks from this size up are mapped in huge pages where the system allows
// it: a 4 MiB FAT array then takes two page faults instead of 1,024, and the
// chain walks that jump about in it miss the TLB far less often.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Blocks from this size up are mapped on their own, as fresh zero pages:
// calloc hands out blocks of this size from its heap, zeroed by a pass over
// every page, so that the pages a walk never writes are written all the same
// (and on the calling thread, where the walk's threads would write them).
inline constexpr std::size_t kMappedBytes = std::size_t{64} << 10;

// Fresh zeroed memory for n bytes: from kMappedBytes up as an anonymous
// mapping, from kHugePageBytes up of whole huge pages aligned to one (mapped
// a huge page larger, and the ends cut off); nullptr when there is none.
// Release with ReleaseZeroPages(p, n).
inline void* TakeZeroPages(std::size_t n) {
  if (n < kMappedBytes) {
    return std::calloc(n, 1);
  }
  if (n < kHugePageBytes) {
    void* mapped = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
  }
  const std::size_t size = (n + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (size < n) {
    return nullptr;
  }
  void* mapped = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return nullptr;
  }
  // Bytes from the mapping's start up to the next huge-page boundary.
  const std::size_t lead =
      static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(mapped)) & (kHugePageBytes - 1);
  char* const block = static_cast<char*>(mapped) + lead;
  if (lead > 0) {
    munmap(mapped, lead);
  }
  const std::size_t tail = kHugePageBytes - lead;
  if (tail > 0) {
    munmap(block + size, tail);
  }
  // Advice only: without huge pages the block is ordinary zero pages.
  (void)madvise(block, size, MADV_HUGEPAGE);
  return block;
}

// Writes the first byte of a fresh block from TakeZeroPages (a zero, as it
// holds). The first write to a fresh mapping also sets up the kernel's books
// for it, under the lock of the process's whole address space, held while
// the page is cleared (a huge page's longer still on a virtual machine),
// during which every other thread that maps
// memory (a new thread's stack, a heap that grows) waits, and the page
// faults queued behind it with them. For a block that a thread of its own
// fills while others start and allocate, this takes that first fault on the
// calling thread, before they start.
inline void TakeFirstFault(void* block) noexcept {
  if (block != nullptr) {
    *static_cast<volatile char*>(block) = 0;
  }
}

inline void ReleaseZeroPages(void* p, std::size_t n) noexcept {
  if (n < kMappedBytes) {
    std::free(p);
    return;
  }
  if (n < kHugePageBytes) {
    munmap(p, n);
    return;
  }
  munmap(p, (n + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
}

// Takes its memory from TakeZeroPages, fresh pages the kernel has already
// zeroed (no pass of its own over them), and constructs new elements by
// default-initialisation, so that resize() writes nothing. A vector that only
// ever grows from empty through resize() therefore holds zeros where nothing
// was written, and the pages it never writes stay untouched (or, in huge
// pages, are zeroed by the kernel at the first write, a few at a time).
// assign(n, value) still writes every element.
template <class T>
struct ZeroPageAllocator {
  using value_type = T;

  ZeroPageAllocator() = default;
  template <class U>
  // NOLINTNEXTLINE(google-explicit-constructor): allocators convert implicitly
  ZeroPageAllocator(const ZeroPageAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
      throw std::bad_alloc();
    }
    void* p = TakeZeroPages(n * sizeof(T));
    if (p == nullptr) {
      throw std::bad_alloc();
    }
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { ReleaseZeroPages(p, n * sizeof(T)); }

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const ZeroPageAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

// One entry per cluster, indexed by cluster number.
template <class T>
using ClusterArray = std::vector<T, ZeroPageAllocator<T>>;

}  // namespace fatextents::tool
