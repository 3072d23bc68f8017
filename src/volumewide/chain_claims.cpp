// Chain walks that claim their clusters.
#include "volumewide/chain_claims.h"

#include <algorithm>

#include "api/vol_data.h"
#include "ondisk/fat_entry.h"
#include "volume/fat_table.h"

namespace fatextents {
namespace {

// The end-of-chain marks of the width the library reads the FAT with.
bool IsEndMark(std::uint32_t value) {
  return value > (VolData.IsFAT32 != 0 ? Fat32Entries::kBadMark : Fat16Entries::kBadMark);
}

bool RunsHold(const std::vector<FILE_LIST_ENTRY>& runs, std::uint32_t cluster) {
  return std::any_of(runs.begin(), runs.end(), [cluster](const FILE_LIST_ENTRY& run) {
    return cluster - run.StartCluster < run.ClusterCount;
  });
}

}  // namespace

ChainClaims::ChainClaims() : bits_((std::size_t{VolData.ClusterLimit} + 63) / 64) {}

std::uint32_t ChainClaims::Walk(std::uint32_t first, std::vector<FILE_LIST_ENTRY>* runs,
                                std::uint64_t* clusters) {
  runs->clear();
  *clusters = 0;
  if (first == 0) {
    runs->push_back(FILE_LIST_ENTRY{0, 1});
    return 0;
  }
  if (IsValidCluster(first) == 0) {
    return FATEXTENTS_DAMAGE_BROKEN;
  }
  std::uint32_t cluster = first;
  for (;;) {
    if (Claimed(cluster)) {
      return RunsHold(*runs, cluster) ? FATEXTENTS_DAMAGE_CIRCULAR : FATEXTENTS_DAMAGE_CROSS_LINKED;
    }
    Claim(cluster);
    ++*clusters;
    if (!runs->empty() && runs->back().StartCluster + runs->back().ClusterCount == cluster) {
      ++runs->back().ClusterCount;
    } else {
      runs->push_back(FILE_LIST_ENTRY{cluster, 1});
    }
    // A cluster below ClusterLimit has its entry in the copy.
    const std::uint32_t next = GetNextCluster(cluster);
    if (IsValidCluster(next) == 0) {
      return IsEndMark(next) ? 0 : FATEXTENTS_DAMAGE_BROKEN;
    }
    cluster = next;
  }
}

}  // namespace fatextents
