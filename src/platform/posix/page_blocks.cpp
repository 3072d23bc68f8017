// Page blocks from anonymous mappings, a few small ones kept for reuse.
#include "platform/posix/page_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/last_error.h"

namespace fatextents {
namespace {

// Each block carries its mapped length in a header page in front.
std::size_t PageSize() {
  static const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return pageSize;
}

// Blocks given back and kept, by their mapping: as many as a request's walk
// holds at once (the FAT16 root buffer and the cluster buffer), each at most
// kMaxKeptBytes mapped, so that what is kept stays small.
constexpr std::size_t kKeptBlocks = 2;
constexpr std::size_t kMaxKeptBytes = std::size_t{256} * 1024;

struct KeptBlock {
  void* pBase = nullptr;
  std::size_t mapped = 0;
};

struct KeptBlocks {
  std::array<KeptBlock, kKeptBlocks> blocks{};
  std::mutex mutex;
};

KeptBlocks& Kept() {
  static KeptBlocks kept;  // kept mappings go with the process
  return kept;
}

// A kept mapping of exactly mapped bytes, taken out of the store; null when
// there is none.
void* TakeKept(std::size_t mapped) {
  KeptBlocks& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  for (KeptBlock& block : kept.blocks) {
    if (block.pBase != nullptr && block.mapped == mapped) {
      void* pBase = block.pBase;
      block = KeptBlock{};
      return pBase;
    }
  }
  return nullptr;
}

// Blocks of this size or more start on a huge-page boundary and are
// advised to be backed by huge pages: the FAT copy's first read then
// faults a page per 2 MiB, not per 4 KiB (docs/performance.md, "FAT copy
// in huge pages").
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A mapping of a header page and then size bytes rounded up to whole huge
// pages, the block on a huge-page boundary; the header's own page is
// below it. Null when there is no room.
void* MapHugeBlock(std::size_t size, std::size_t page) {
  const std::size_t body = (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (body < size || body > SIZE_MAX - page - kHugePageBytes) {
    return nullptr;
  }
  const std::size_t reserved = page + body + kHugePageBytes;
  void* pReserved =
      ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pReserved == MAP_FAILED) {
    return nullptr;
  }
  auto* const start = static_cast<unsigned char*>(pReserved);
  const auto first = reinterpret_cast<std::uintptr_t>(start) + page;
  auto* const block = start + (((first + kHugePageBytes - 1) & ~(kHugePageBytes - 1)) -
                               reinterpret_cast<std::uintptr_t>(start));
  unsigned char* const pBase = block - page;
  if (pBase > start) {
    ::munmap(start, static_cast<std::size_t>(pBase - start));
  }
  unsigned char* const end = block + body;
  if (end < start + reserved) {
    ::munmap(end, static_cast<std::size_t>(start + reserved - end));
  }
  // Advice only: without huge pages the block is ordinary pages.
  (void)::madvise(block, body, MADV_HUGEPAGE);
  const std::size_t mapped = page + body;
  std::memcpy(pBase, &mapped, sizeof mapped);
  return pBase;
}

// Keeps a mapping given back; false when it is too large or no room is left.
bool Keep(void* pBase, std::size_t mapped) {
  if (mapped > kMaxKeptBytes) {
    return false;
  }
  KeptBlocks& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  for (KeptBlock& block : kept.blocks) {
    if (block.pBase == nullptr) {
      block = KeptBlock{pBase, mapped};
      return true;
    }
  }
  return false;
}

}  // namespace

void* PosixAllocPages(std::size_t size) {
  if (size == 0) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  const std::size_t page = PageSize();
  if (size > SIZE_MAX - 2 * page) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  const std::size_t mapped = (size + page - 1) / page * page + page;
  if (void* pBase = TakeKept(mapped); pBase != nullptr) {
    // Cleared as a fresh mapping would be; the header page keeps its length.
    std::memset(static_cast<unsigned char*>(pBase) + page, 0, mapped - page);
    return static_cast<unsigned char*>(pBase) + page;
  }
  if (size >= kHugePageBytes) {
    void* pBase = MapHugeBlock(size, page);
    if (pBase == nullptr) {
      SetLastError(kErrorNotEnoughMemory);
      return nullptr;
    }
    return static_cast<unsigned char*>(pBase) + page;
  }
  void* pBase = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pBase == MAP_FAILED) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  std::memcpy(pBase, &mapped, sizeof mapped);
  return static_cast<unsigned char*>(pBase) + page;
}

void PosixFreePages(void* pBlock) {
  if (pBlock == nullptr) {
    return;
  }
  unsigned char* pBase = static_cast<unsigned char*>(pBlock) - PageSize();
  std::size_t mapped = 0;
  std::memcpy(&mapped, pBase, sizeof mapped);
  if (!Keep(pBase, mapped)) {
    ::munmap(pBase, mapped);
  }
}

}  // namespace fatextents
