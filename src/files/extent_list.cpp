// Building the run list of a cluster chain: one pass to count the runs so
// that the list is allocated at its exact size, one pass to fill it.
#include "files/extent_list.h"

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "ondisk/fat_entry.h"
#include "volume/fat_table.h"

namespace fatextents {
namespace {

// Entries tested together inside a long run.
constexpr std::uint32_t kScanBlock = 16;

// True when each of the kScanBlock clusters from first is followed by the
// next one; their entries lie in the buffer.
template <typename Entries>
bool BlockContinues(const Entries& entryOf, std::uint32_t first) {
  std::uint32_t differ = 0;
  for (std::uint32_t i = 0; i < kScanBlock; ++i) {
    differ |= entryOf(first + i) ^ (first + i + 1);
  }
  return differ == 0;
}

// Calls onRun(start, count) for every run of the chain from first, in order.
// Returns false when the chain holds more clusters than a sound volume can:
// ClusterLimit - 2 valid ones, after a first cluster that may be invalid.
template <typename Entries, typename OnRun>
bool WalkRuns(const Entries& entryOf, std::uint32_t first, OnRun&& onRun) {
  const std::uint32_t limit = VolData.ClusterLimit;
  const std::uint64_t maxClusters = (limit > 2 ? limit - 2 : 0) + 1ull;
  std::uint64_t clusters = 0;
  std::uint32_t start = first;
  for (;;) {
    // Inside a run the next cluster is known before its entry is read (it is
    // the current one plus 1), so the scan runs at the speed of the loads.
    // Clusters below limit - 1 have their entries in the buffer.
    std::uint32_t last = start;
    if (last != 0 && limit > 2) {
      const std::uint32_t stop = limit - 1;
      // Most runs of a fragmented file end within a few entries: they are
      // tested one by one. A run that goes on for a whole block is then
      // passed a block at a time, each with one test of its differences (a
      // few vector instructions), and finished entry by entry.
      while (last < stop && last - start < kScanBlock && entryOf(last) == last + 1) {
        ++last;
      }
      if (last - start == kScanBlock) {
        while (last < stop && stop - last >= kScanBlock && BlockContinues(entryOf, last)) {
          last += kScanBlock;
        }
        while (last < stop && entryOf(last) == last + 1) {
          ++last;
        }
      }
    }
    // The entry that ends the run. A first cluster from a damaged directory
    // entry may lie beyond the table; it is taken as the chain's end.
    const std::uint32_t next = last < VolData.FatEntryCount ? entryOf(last) : 0;
    clusters += static_cast<std::uint64_t>(last - start) + 1;
    if (clusters > maxClusters) {
      return false;
    }
    onRun(start, last - start + 1);
    if (IsValidCluster(next) == 0) {
      return true;
    }
    start = next;
  }
}

template <typename Entries>
int BuildWith(const Entries& entryOf, FILE_LIST_HEADER** pList, std::uint32_t firstCluster) {
  std::uint32_t runCount = 0;
  if (!WalkRuns(entryOf, firstCluster, [&](std::uint32_t, std::uint32_t) { ++runCount; })) {
    DebugTrace::Error(HostText::kBuildFileListClusterChainLoop, -1);
    return 0;
  }
  const std::size_t bytes = sizeof(FILE_LIST_HEADER) + sizeof(FILE_LIST_ENTRY) * runCount;
  auto* pHeader = static_cast<FILE_LIST_HEADER*>(Platform().AllocList(bytes));
  if (pHeader == nullptr) {
    DebugTrace::Error(HostText::kBuildFileListOperatorNew, -1);
    return 0;
  }
  pHeader->Reserved = 0;
  pHeader->EntryCount = runCount;
  // The records follow the 8-byte header in the same block.
  auto* pEntries = reinterpret_cast<FILE_LIST_ENTRY*>(pHeader + 1);
  std::uint32_t filled = 0;
  // Nothing changes the FAT between the passes, so this one finds the same
  // runs; the bound keeps it inside the block all the same.
  WalkRuns(entryOf, firstCluster, [&](std::uint32_t start, std::uint32_t count) {
    if (filled < runCount) {
      pEntries[filled].StartCluster = start;
      pEntries[filled].ClusterCount = count;
      ++filled;
    }
  });
  *pList = pHeader;
  return 1;
}

}  // namespace

// The FAT's width is chosen once per list, not at every entry: the walk is
// built for each reader type.
int BuildFileList(FILE_LIST_HEADER** pList, std::uint32_t firstCluster) {
  if (VolData.IsFAT32 != 0) {
    return BuildWith(Fat32Entries{VolData.pFatBuffer}, pList, firstCluster);
  }
  return BuildWith(Fat16Entries{VolData.pFatBuffer}, pList, firstCluster);
}

}  // namespace fatextents
