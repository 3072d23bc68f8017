// What the fuzz targets share: a check that stops the run with a message
// when a property of the library does not hold, and a platform table that
// refuses allocations no small input can need.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "support/memory_platform.h"

namespace fatextents::fuzz {

[[noreturn]] inline void Violated(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition)                                       \
  do {                                                              \
    if (!(condition)) {                                             \
      ::fatextents::fuzz::Violated(#condition, __FILE__, __LINE__); \
    }                                                               \
  } while (0)

// A boot sector may ask for a FAT copy of up to 4 GiB, which the library
// allows. The system would hand such a block out lazily; the fuzzer's
// zero-filled C-heap blocks would not, so larger requests fail as an
// out-of-memory VirtualAlloc does, which exercises that path instead.
inline constexpr std::size_t kMaxFuzzAllocation = 4u << 20;

class CappedAllocations {
 public:
  explicit CappedAllocations(const testing::MemoryPlatform& platform) {
    inner_ = platform.Ops().AllocPages;
    PlatformOps ops = platform.Ops();
    ops.AllocPages = AllocPages;
    SetPlatform(ops);
  }

 private:
  static void* AllocPages(std::size_t size) {
    if (size > kMaxFuzzAllocation) {
      return nullptr;
    }
    return inner_(size);
  }
  static inline void* (*inner_)(std::size_t) = nullptr;
};

// A trace sink that reads every text it is given, so that a text built from
// the volume's bytes is checked for its end like any other string.
inline void ReadingSink(const FATEXTENTS_TRACE_EVENT* event, void* context) {
  auto* total = static_cast<std::size_t*>(context);
  for (const char* p = event->Text; *p != '\0'; ++p) {
    ++*total;
  }
}

}  // namespace fatextents::fuzz
