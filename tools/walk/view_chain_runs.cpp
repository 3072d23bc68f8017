// Following a chain through the view's FAT lookups.
#include "walk/view_chain_runs.h"

namespace fatextents::tool {

bool FollowChainRuns(fatview::Volume& view, std::uint32_t first, std::vector<ClusterRun>* runs,
                     std::string* error) {
  if (first == 0) {
    return true;
  }
  const std::uint32_t clusterCount = view.geometry().clusterCount;
  const auto isData = [clusterCount](std::uint32_t cluster) {
    return cluster >= 2 && cluster - 2 < clusterCount;
  };
  if (!isData(first)) {
    // No run of clusters the volume has: the library refuses such a file
    // on FAT16 and FAT32 too.
    *error = "cannot read its extents: its first cluster " + std::to_string(first) +
             " is no data cluster";
    return false;
  }
  // A chain of more clusters than the volume's comes back on itself
  // somewhere.
  const std::uint64_t maxClusters = std::uint64_t{clusterCount} + 1;
  std::uint64_t clusters = 0;
  std::uint32_t cluster = first;
  for (;;) {
    if (++clusters > maxClusters) {
      *error = "cannot read its extents: its cluster chain loops";
      return false;
    }
    if (!runs->empty() && runs->back().start + runs->back().count == cluster) {
      ++runs->back().count;
    } else {
      runs->push_back({cluster, 1});
    }
    if (!isData(cluster)) {
      return true;
    }
    std::uint32_t next = 0;
    if (!view.NextCluster(cluster, &next)) {
      if (view.lastFailure() == fatview::Failure::kRead) {
        *error = "cannot read the FAT entry of cluster " + std::to_string(cluster);
        return false;
      }
      return true;  // an entry past the end of the FAT ends the chain
    }
    if (!isData(next)) {
      return true;
    }
    cluster = next;
  }
}

}  // namespace fatextents::tool
