// Runs of free or bad clusters: one pass over the FAT copy finds them, and
// the list is allocated at their size.
#include "volumewide/cluster_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "ondisk/fat_entry.h"
#include "volume/fat_table.h"

namespace fatextents {
namespace {

// Entries looked at together: a block where none or all of them hold the
// value is passed with one vectorised count.
constexpr std::uint32_t kBlock = 64;

// The block is copied out as native words and compared whole: GCC turns
// that count into a few vector compares, and not one that decodes entry by
// entry where it lies. Big-endian hosts decode one by one.
template <typename Entries>
[[gnu::noinline]] std::uint32_t MatchesInBlock(const Entries& entryOf, std::uint32_t first,
                                               std::uint32_t value) {
  std::uint32_t matches = 0;
  if constexpr (std::endian::native == std::endian::little) {
    using Word = std::conditional_t<Entries::kSpan == 4, std::uint32_t, std::uint16_t>;
    constexpr auto kMask = static_cast<Word>(Entries::kSpan == 4 ? kFat32EntryMask : 0xFFFFu);
    Word words[kBlock];
    std::memcpy(words, entryOf.pFat + std::size_t{first} * sizeof(Word), sizeof words);
    for (std::size_t i = 0; i < kBlock; ++i) {
      matches += static_cast<std::uint32_t>(static_cast<Word>(words[i] & kMask) == value);
    }
  } else {
    for (std::uint32_t i = 0; i < kBlock; ++i) {
      matches += entryOf(first + i) == value ? 1u : 0u;
    }
  }
  return matches;
}

// The runs of clusters 2 .. ClusterLimit - 1 whose entry is value, in one
// pass over the FAT copy.
template <typename Entries>
std::vector<FILE_LIST_ENTRY> FindRuns(const Entries& entryOf, std::uint32_t value) {
  const std::uint32_t limit = VolData.ClusterLimit;
  std::vector<FILE_LIST_ENTRY> runs;
  std::uint32_t cluster = 2;
  while (cluster < limit) {
    while (limit - cluster >= kBlock && MatchesInBlock(entryOf, cluster, value) == 0) {
      cluster += kBlock;
    }
    while (cluster < limit && entryOf(cluster) != value) {
      ++cluster;
    }
    if (cluster == limit) {
      break;
    }
    const std::uint32_t start = cluster;
    while (limit - cluster >= kBlock && MatchesInBlock(entryOf, cluster, value) == kBlock) {
      cluster += kBlock;
    }
    while (cluster < limit && entryOf(cluster) == value) {
      ++cluster;
    }
    runs.push_back(FILE_LIST_ENTRY{start, cluster - start});
  }
  return runs;
}

template <typename Entries>
int BuildWith(const Entries& entryOf, std::uint32_t value, FILE_LIST_HEADER** pList) {
  const std::vector<FILE_LIST_ENTRY> runs = FindRuns(entryOf, value);
  const std::size_t bytes = sizeof(FILE_LIST_HEADER) + sizeof(FILE_LIST_ENTRY) * runs.size();
  auto* pHeader = static_cast<FILE_LIST_HEADER*>(Platform().AllocList(bytes));
  if (pHeader == nullptr) {
    DebugTrace::Error(fatextents::HostText::kBuildClusterStateListOperatorNew, -1);
    return 0;
  }
  pHeader->Reserved = 0;
  pHeader->EntryCount = static_cast<std::uint32_t>(runs.size());
  auto* pEntries = reinterpret_cast<FILE_LIST_ENTRY*>(pHeader + 1);
  std::copy(runs.begin(), runs.end(), pEntries);
  *pList = pHeader;
  return 1;
}

}  // namespace

int BuildClusterStateList(ClusterState state, FILE_LIST_HEADER** pList) {
  if (ReadInvalidFAT(nullptr) == 0) {
    DebugTrace::Error(fatextents::HostText::kBuildClusterStateListReadInvalidFATFailed, -1);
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
