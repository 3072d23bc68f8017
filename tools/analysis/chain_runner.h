// The runs of each listed file's chain, walked over the model's FAT by
// `fatextents files`: the runs a host gets from the library for the file on
// a sound volume, and on a damaged one a walk that stays bounded by the
// clusters of the volume, however its chains loop or share clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/chain_end.h"
#include "model/cluster_array.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// What ended the walk of one chain, where, and after how many clusters.
struct ChainStop {
  ChainEnd end = ChainEnd::kNone;
  std::uint32_t cluster = 0;   // the last cluster walked (0 for none)
  std::uint32_t value = 0;     // its entry; the first cluster for kOutOfRange without one
  std::uint32_t clusters = 0;  // clusters walked
  std::uint32_t runs = 0;      // the runs they make
  // The runs were appended; false when there were more than the walk was
  // to keep, and none were (ChainRuns gives them again).
  bool held = true;
};

class ChainRunner {
 public:
  // Walks over fat, the FAT entry of every cluster (clusterCount + 2 of
  // them) of a volume laid out as layout; both must outlive this object.
  // Keeps a bit per cluster, in zero pages touched only where chains run.
  ChainRunner(const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat);

  // Appends the runs of the chain from first (0: nothing allocated) to
  // *runs, to the entry that ends it: a free entry or the bad mark ends the
  // chain after its cluster, as an entry that is no data cluster does.
  // Every cluster is given to the first chain walked through it: a chain
  // that comes back to a cluster of its own stops before it (kLoop), one
  // that reaches a cluster of a chain walked earlier stops there (kJoin),
  // so the walks of every chain together step on each cluster once, and the
  // runs of each hold the clusters it was given. The same chains in the
  // same order give the same runs and stops. When the chain has more than
  // keep runs, none of them is appended (held false): its stop is found
  // all the same, with no memory of the runs.
  ChainStop Walk(std::uint32_t first, std::vector<ClusterRun>* runs,
                 std::size_t keep = static_cast<std::size_t>(-1));

 private:
  // Whether cluster is one of the first clusters of the chain from first.
  bool AmongFirst(std::uint32_t first, std::uint32_t clusters, std::uint32_t cluster) const;

  const fatview::Geometry& layout_;
  const ClusterArray<std::uint32_t>& fat_;
  ClusterArray<std::uint64_t> taken_;  // a bit per cluster walked
};

}  // namespace fatextents::tool
