// The table of platform operations in force, and the list allocator shared
// by every platform.
#include "platform/platform.h"

#include <new>

namespace fatextents {
namespace {

PlatformOps& CurrentOps() {
  static PlatformOps ops = NativePlatform();
  return ops;
}

}  // namespace

const PlatformOps& Platform() { return CurrentOps(); }

PlatformOps SetPlatform(const PlatformOps& ops) {
  PlatformOps previous = CurrentOps();
  CurrentOps() = ops;
  return previous;
}

void* AllocListWithNew(std::size_t size) { return ::operator new(size, std::nothrow); }

void FreeListWithDelete(void* pBlock) { ::operator delete(pBlock); }

}  // namespace fatextents
