// Per-cluster arrays that cost nothing until they are written: a volume of
// 2^20 clusters or more needs several arrays of one entry per cluster, and
// filling each with zeros before the walk touches a few of them would cost
// more than the walk.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace fatextents::tool {

// Takes its memory from calloc, which hands a large block out as fresh pages
// the kernel has already zeroed (no pass of its own over them), and constructs
// new elements by default-initialisation, so that resize() writes nothing. A
// vector that only ever grows from empty through resize() therefore holds
// zeros where nothing was written, and the pages it never writes stay
// untouched. assign(n, value) still writes every element.
template <class T>
struct ZeroPageAllocator {
  using value_type = T;

  ZeroPageAllocator() = default;
  template <class U>
  // NOLINTNEXTLINE(google-explicit-constructor): allocators convert implicitly
  ZeroPageAllocator(const ZeroPageAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) {
      throw std::bad_alloc();
    }
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t /*n*/) noexcept { std::free(p); }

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
