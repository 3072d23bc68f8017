// The runs of each listed file's chain, walked over the model's FAT by
// `fatextents files`: the runs a host gets from the library for the file on
// a sound volume, and on a damaged one a walk that stays bounded by the
// clusters of the volume, however its chains loop or share clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/cluster_array.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// What ended the walk of one chain.
enum class RunsEnd {
  kEmpty,       // no first cluster: nothing allocated
  kEndMark,     // an end-of-chain mark, as it should
  kFree,        // the last cluster's entry is free
  kBad,         // the last cluster's entry is the bad-cluster mark
  kOutOfRange,  // the first cluster, or the last one's entry, is no data cluster
  kLoop,        // the chain comes back to a cluster of its own
  kJoin,        // the chain runs into a cluster listed already for another node
};

struct RunsStop {
  RunsEnd end = RunsEnd::kEmpty;
  std::uint32_t cluster = 0;   // the last cluster walked (0 for none)
  std::uint32_t value = 0;     // its entry; the first cluster for kOutOfRange without one
  std::size_t other = 0;       // kJoin: the node whose clusters the chain runs into
  std::uint32_t clusters = 0;  // clusters walked
};

class ChainRunner {
 public:
  // Walks over model's FAT, which must hold clusterCount + 2 entries and
  // outlive this object. Keeps a bit per cluster, or with owners the node
  // of each cluster (four bytes a cluster), which only tells kJoin's other
  // node; both in zero pages touched only where chains run.
  explicit ChainRunner(const VolumeModel& model, bool owners = false);

  // Appends the runs of node's chain to *runs, from its first cluster to the
  // entry that ends it: a free entry or the bad mark ends the chain after
  // its cluster, as an entry that is no data cluster does. Every cluster is
  // given to the first node walked through it: a chain that comes back to a
  // cluster of its own stops before it (kLoop), one that reaches a cluster
  // of a node walked earlier stops there (kJoin), so the walks of every
  // node together step on each cluster once. Each node is to be walked
  // once, and the same nodes in the same order give the same runs and stops
  // with or without owners.
  RunsStop Walk(std::size_t node, std::vector<ClusterRun>* runs);

 private:
  const VolumeModel& model_;
  bool owners_;
  ClusterArray<std::uint64_t> taken_;  // a bit per cluster walked, without owners
  ClusterArray<std::uint32_t> owner_;  // node + 1 of the walk that took each cluster, with them
};

// The clusters a file of size bytes needs, with clusters of clusterBytes.
inline std::uint64_t ClustersForSize(std::uint32_t size, std::uint32_t clusterBytes) {
  return (std::uint64_t{size} + clusterBytes - 1) / clusterBytes;
}

}  // namespace fatextents::tool
