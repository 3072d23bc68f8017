// The clusters of a deleted entry, had they been contiguous.
#include "analysis/contiguous_clusters.h"

#include <algorithm>

namespace fatextents::tool {

// Keeps references only: the FAT is not read here but at the first Append that gets past its
// checks. The free runs found then are kept, so later changes to the FAT go unnoticed.
ContiguousClusters::ContiguousClusters(const fatview::Geometry& layout,
                                       const ClusterArray<std::uint32_t>& fat)
    : layout_(layout), fat_(fat), clustersFor_(layout.ClusterBytes()) {}

void ContiguousClusters::FindFreeRuns() {
  found_ = true;
  // An entry the FAT does not hold (a FAT cut short) is not known to be free.
  const std::uint64_t end =
      std::min<std::uint64_t>(fat_.size(), std::uint64_t{layout_.clusterCount} + 2);
  const std::uint32_t* fat = fat_.data();
  // Data clusters are numbered from 2, so end is the last cluster plus 1.
  for (std::uint64_t c = 2; c < end; ++c) {
    if (fat[c] != 0) {
      continue;
    }
    const auto cluster = static_cast<std::uint32_t>(c);
    // Clusters come in rising order, so only the last run can grow: free entries 5, 6, 7 and 9
    // give {5, 3} and {9, 1}.
    if (!free_.empty() && free_.back().start + free_.back().count == cluster) {
      ++free_.back().count;
    } else {
      free_.push_back({cluster, 1});
    }
  }
}

bool ContiguousClusters::Append(std::uint32_t first, bool directory, std::uint32_t size,
                                std::vector<ClusterRun>* runs, std::uint32_t* left) {
  *left = 0;
  const std::uint64_t wanted = directory ? 1 : clustersFor_(size);
  if (!layout_.IsValidCluster(first) || wanted == 0) {
    return false;
  }
  if (!found_) {
    FindFreeRuns();
  }
  const std::uint64_t end =
      std::min<std::uint64_t>(first + wanted, std::uint64_t{layout_.clusterCount} + 2);
  // The first free run that ends past first.
  auto at = std::upper_bound(free_.begin(), free_.end(), first,
                             [](std::uint32_t c, const ClusterRun& run) {
                               return c < std::uint64_t{run.start} + run.count;
                             });
  bool firstFree = false;
  std::size_t count = 0;
  for (std::uint64_t from = first; from < end;) {
    // Tested before a run is appended: after 64 runs with clusters still to go, those from here to
    // end are counted in *left.
    if (count++ == kMaxRuns) {
      *left = static_cast<std::uint32_t>(end - from);
      break;
    }
    // The run at always ends past from, so a start at or before from means that from is free. With
    // first 10, 10 clusters wanted and free runs {8, 4} and {15, 2}, the turns are 10-11 free,
    // 12-14 in use, 15-16 free, 17-19 in use.
    const bool isFree = at != free_.end() && at->start <= from;
    std::uint64_t to = end;
    if (isFree) {
      to = std::min<std::uint64_t>(end, std::uint64_t{at->start} + at->count);
      ++at;
    } else if (at != free_.end()) {
      to = std::min<std::uint64_t>(end, at->start);
    }
    if (from == first) {
      firstFree = isFree;
    }
    runs->push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)});
    from = to;
  }
  return firstFree;
}

}  // namespace fatextents::tool
