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
