// The size check of a chain as the library returned it.
#include "analysis/chain_size.h"

#include "analysis/clusters_for_size.h"

namespace fatextents::tool {

std::string ChainSizeDisagreement(const fatview::Geometry& layout, std::uint64_t size,
                                  std::uint64_t inChain) {
  const ClustersForSize clustersFor(layout.ClusterBytes());
  const std::uint64_t needed = clustersFor(size);
  // An empty file needs (0 + 511) / 512 = 0 clusters, so it agrees when it has no runs, while a
  // single byte already needs one.
  if (inChain == needed) {
    return {};
  }
  return "its chain disagrees with its size: " + std::to_string(size) +
         (size == 1 ? " byte needs " : " bytes need ") + std::to_string(needed) +
         (needed == 1 ? " cluster" : " clusters") + " of " +
         std::to_string(clustersFor.clusterBytes()) + " bytes, the chain has " +
         std::to_string(inChain);
}

std::uint64_t ClustersInChain(const fatview::Geometry& layout, const FileRecord& file) {
  std::uint64_t clusters = 0;
  ForEachRunBlock(file, [&](std::span<const ClusterRun> runs) {
    for (const ClusterRun& run : runs) {
      // Only the start of a run is tested: a run that starts outside the data clusters adds
      // nothing, and any other adds its full count, summed over all blocks.
      clusters += layout.IsValidCluster(run.start) ? run.count : 0;
    }
  });
  return clusters;
}

}  // namespace fatextents::tool
