// Walking the directory tree along a short path: the FAT16 root region or the
// FAT32 root chain, then one subdirectory chain per component.
#include "files/path_resolution.h"

#include <cstring>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "files/dir_entry.h"
#include "ondisk/byte_order.h"
#include "ondisk/chain_guard.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/double_byte.h"
#include "volume/fat_table.h"
#include "volume/sector_reader.h"

namespace fatextents {
namespace {

// The page buffers of one walk, released on every return.
class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() { Release(); }

  bool Allocate(std::size_t size) {
    pBlock_ = static_cast<std::uint8_t*>(Platform().AllocPages(size));
    return pBlock_ != nullptr;
  }
  void Release() {
    if (pBlock_ != nullptr) {
      Platform().FreePages(pBlock_);
      pBlock_ = nullptr;
    }
  }
  std::uint8_t* get() const { return pBlock_; }

 private:
  std::uint8_t* pBlock_ = nullptr;
};

// A directory's chain through the FAT, one cluster per step, under the chain
// guard: no sound chain holds more than ClusterLimit - 2 clusters.
class ChainFollower {
 public:
  explicit ChainFollower(std::uint32_t first) : guard_(first, VolData.ClusterLimit) {}

  // Moves to the cluster that follows current; false when the chain loops.
  bool Step(std::uint32_t* pCurrent) {
    *pCurrent = GetNextCluster(*pCurrent);
    return guard_.Step(*pCurrent);
  }

 private:
  ChainGuard guard_;
};

int Finish(int result) {
  DebugTrace::Exit();
  return result;
}

// The entry the path names has first cluster `first`, as its directory entry
// holds it: 0 for an empty file, else a data cluster. Any other value (1, a
// mark, a cluster past the last one) says the entry is damaged, and its
// chain would start at a cluster no file can hold.
int FoundEntry(std::uint32_t first, std::uint32_t* pCluster) {
  if (first != 0 && IsValidCluster(first) == 0) {
    DebugTrace::Error(HostText::kGetFirstClusterFirstClusterIsNoDataCluster, -1);
    return Finish(0);
  }
  *pCluster = first;
  return Finish(1);
}

}  // namespace

char* NextPathComponent(char** pCursor) {
  char* p = *pCursor;
  while (*p == '\\') {
    ++p;
  }
  if (*p == '\0') {
    *pCursor = p;
    return nullptr;
  }
  char* component = p;
  const PlatformOps& platform = Platform();
  while (*p != '\0' && *p != '\\') {
    // A trail byte is part of its character, a backslash or not.
    p += ondisk::CharacterBytes(p, platform.IsLeadByte);
  }
  if (*p == '\\') {
    *p++ = '\0';
  }
  *pCursor = p;
  return component;
}

int GetFirstCluster(const char* path, std::uint32_t* pCluster) {
  DebugTrace::Entry(HostText::kGetFirstCluster);
  const std::uint32_t clusterBytes = static_cast<std::uint32_t>(VolData.BytesPerSector) *
                                     static_cast<std::uint32_t>(VolData.SectorsPerCluster);
  PageBuffer clusterBuffer;
  if (!clusterBuffer.Allocate(clusterBytes)) {
    DebugTrace::Error(HostText::kUpdateDirsVirtualAlloc, Platform().LastError());
    return Finish(0);
  }

  char pathCopy[kMaxWalkPath + 1];
  const std::size_t length = strnlen(path, kMaxWalkPath + 1);
  if (length > kMaxWalkPath) {
    DebugTrace::Error(HostText::kGetFirstClusterPathLongerThan263Characters, -1);
    return Finish(0);
  }
  std::memcpy(pathCopy, path, length + 1);
  char* cursor = pathCopy;

  // The drive: skipped, not compared with the open volume.
  if (NextPathComponent(&cursor) == nullptr) {
    return Finish(0);
  }
  const char* component = NextPathComponent(&cursor);
  if (component == nullptr) {
    // The drive alone names the root directory. On FAT16 it lies in a
    // region of its own, outside the clusters: there is no chain to give.
    // On FAT32 it is a chain like any other, from BPB_RootClus, whose
    // first cluster must be a data cluster as any directory's must.
    if (VolData.IsFAT32 == 0) {
      return Finish(0);
    }
    if (IsValidCluster(VolData.RootCluster) == 0) {
      DebugTrace::Error(HostText::kGetFirstClusterFileEnryNotFoundInDir, -1);
      return Finish(0);
    }
    *pCluster = VolData.RootCluster;
    return Finish(1);
  }

  std::uint32_t current = 0;
  if (VolData.IsFAT32 != 0) {
    current = VolData.RootCluster;
  } else {
    // The root region, read whole: its partial last sector too, into a
    // buffer of whole sectors. Only RootEntryCount entries are searched.
    const auto bytesPerSector = static_cast<std::uint32_t>(VolData.BytesPerSector);
    const std::uint32_t rootBytes =
        static_cast<std::uint32_t>(VolData.RootEntryCount) * kDirEntryBytes;
    const std::uint32_t rootSectors = (rootBytes + bytesPerSector - 1) / bytesPerSector;
    PageBuffer rootBuffer;
    if (!rootBuffer.Allocate(static_cast<std::size_t>(rootSectors) * bytesPerSector)) {
      DebugTrace::Error(HostText::kUpdateDirsVirtualAlloc, Platform().LastError());
      return Finish(0);
    }
    if (ReadSectors(VolData.hVolume, VolData.RootDirSector, rootSectors, rootBuffer.get()) == 0) {
      DebugTrace::Text(HostText::kGetFirstClusterReadSectorsError);
      return Finish(0);
    }
    const std::uint8_t* pEntry = FindEntryInCluster(rootBuffer.get(), rootBytes, component);
    if (pEntry == nullptr) {
      DebugTrace::Text(HostText::kGetFirstClusterFindEntryInCluster);
      return Finish(0);
    }
    // The root region of FAT16 keeps only the low half of a first cluster.
    current = LoadLe16(pEntry + kDirFstClusLO);
    rootBuffer.Release();
    component = NextPathComponent(&cursor);
    if (component == nullptr) {
      return FoundEntry(current, pCluster);
    }
  }

  // Each component is searched for in the directory that starts at current,
  // cluster by cluster along its chain.
  for (;;) {
    ChainFollower chain(current);
    const std::uint8_t* pEntry = nullptr;
    while (pEntry == nullptr) {
      if (IsValidCluster(current) == 0) {
        DebugTrace::Error(HostText::kGetFirstClusterFileEnryNotFoundInDir, -1);
        return Finish(0);
      }
      if (ReadCluster(VolData.hVolume, current, 1, clusterBuffer.get()) == 0) {
        DebugTrace::Error(HostText::kGetFirstClusterReadCluster, -1);
        return Finish(0);
      }
      pEntry = FindEntryInCluster(clusterBuffer.get(), clusterBytes, component);
      if (pEntry == nullptr && !chain.Step(&current)) {
        DebugTrace::Error(HostText::kGetFirstClusterDirectoryClusterChainLoop, -1);
        return Finish(0);
      }
    }
    current = DirFirstCluster(pEntry);
    component = NextPathComponent(&cursor);
    if (component == nullptr) {
      return FoundEntry(current, pCluster);
    }
  }
}

}  // namespace fatextents
