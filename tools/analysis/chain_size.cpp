// The size check of a chain as the library returned it.
#include "analysis/chain_size.h"

#include "analysis/clusters_for_size.h"

namespace fatextents::tool {

std::string ChainSizeDisagreement(const fatview::Geometry& layout, std::uint64_t size,
                                  std::span<const ClusterRun> extents) {
  std::uint64_t inChain = 0;
  for (const ClusterRun& run : extents) {
    if (layout.IsValidCluster(run.start)) {
      inChain += run.count;
    }
  }
  const ClustersForSize clustersFor(layout.ClusterBytes());
  const std::uint64_t needed = clustersFor(size);
  if (inChain == needed) {
    return {};
  }
  return "its chain disagrees with its size: " + std::to_string(size) + " bytes need " +
         std::to_string(needed) + (needed == 1 ? " cluster" : " clusters") + " of " +
         std::to_string(clustersFor.clusterBytes()) + " bytes, the chain has " +
         std::to_string(inChain);
}

}  // namespace fatextents::tool
