// Runs of free or bad clusters: one pass over the FAT copy counts them so
// that the list is allocated at its size, a second fills it.
#include "volumewide/cluster_runs.h"

#include "api/debug_trace.h"
#include "api/vol_data.h"
#include "ondisk/fat_entry.h"
#include "volume/fat_table.h"

namespace fatextents {
namespace {

// Calls onRun(start, count) for every run of clusters whose entry is value.
// Free clusters are the common case of long runs: the loop is kept to one
// load and compare per entry.
template <typename Entries, typename OnRun>
void ForEachRun(const Entries& entryOf, std::uint32_t value, OnRun&& onRun) {
  const std::uint32_t limit = VolData.ClusterLimit;
  std::uint32_t cluster = 2;
  while (cluster < limit) {
    while (cluster < limit && entryOf(cluster) != value) {
      ++cluster;
    }
    const std::uint32_t start = cluster;
    while (cluster < limit && entryOf(cluster) == value) {
      ++cluster;
    }
    if (cluster > start) {
      onRun(start, cluster - start);
    }
  }
}

template <typename Entries>
int BuildWith(const Entries& entryOf, std::uint32_t value, FILE_LIST_HEADER** pList) {
  std::uint32_t runCount = 0;
  ForEachRun(entryOf, value, [&](std::uint32_t, std::uint32_t) { ++runCount; });
  const std::size_t bytes = sizeof(FILE_LIST_HEADER) + sizeof(FILE_LIST_ENTRY) * runCount;
  auto* pHeader = static_cast<FILE_LIST_HEADER*>(Platform().AllocList(bytes));
  if (pHeader == nullptr) {
    DebugTrace::Error("BuildClusterStateList - operator new", -1);
    return 0;
  }
  pHeader->Reserved = 0;
  pHeader->EntryCount = runCount;
  auto* pEntries = reinterpret_cast<FILE_LIST_ENTRY*>(pHeader + 1);
  std::uint32_t filled = 0;
  ForEachRun(entryOf, value, [&](std::uint32_t start, std::uint32_t count) {
    if (filled < runCount) {
      pEntries[filled++] = FILE_LIST_ENTRY{start, count};
    }
  });
  *pList = pHeader;
  return 1;
}

}  // namespace

int BuildClusterStateList(ClusterState state, FILE_LIST_HEADER** pList) {
  if (ReadInvalidFAT(nullptr) == 0) {
    DebugTrace::Error("BuildClusterStateList - ReadInvalidFAT failed", -1);
    return 0;
  }
  // The copy holds FatEntryCount entries; ClusterLimit never passes it.
  if (VolData.IsFAT32 != 0) {
    const std::uint32_t value = state == ClusterState::kFree ? 0 : Fat32Entries::kBadMark;
    return BuildWith(Fat32Entries{VolData.pFatBuffer}, value, pList);
  }
  const std::uint32_t value = state == ClusterState::kFree ? 0 : Fat16Entries::kBadMark;
  return BuildWith(Fat16Entries{VolData.pFatBuffer}, value, pList);
}

}  // namespace fatextents
