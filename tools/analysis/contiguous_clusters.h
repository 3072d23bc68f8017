// The clusters a deleted entry's data would take had it been stored in one
// run from its first cluster, and which of them are free now: what a tool
// that brings the file back would read, for `files --deleted`.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/clusters_for_size.h"
#include "fatview/geometry.h"
#include "model/cluster_array.h"
#include "model/volume_model.h"

namespace fatextents::tool {

class ContiguousClusters {
 public:
  // Over fat, the FAT entry of every cluster of a volume laid out as layout,
  // once it is read whole; both must outlive this object.
  ContiguousClusters(const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat);

  // Appends to *runs the clusters from first that size bytes fill (a
  // directory, whose entry holds no size: its first cluster), up to the
  // volume's last cluster, in runs free now and in use now by turns, at
  // most kMaxRuns of them, *left getting the clusters past those; true when
  // the first of them is free. Nothing for a first cluster that is no data
  // cluster, or a size of 0. The work goes with the runs appended, not with
  // the clusters they hold: the FAT's free runs are found once, at the
  // first call.
  bool Append(std::uint32_t first, bool directory, std::uint32_t size,
              std::vector<ClusterRun>* runs, std::uint32_t* left);

  // Every deleted entry may claim the whole volume: the runs of each are
  // bounded, so that a directory of them costs no more than its entries.
  static constexpr std::size_t kMaxRuns = 64;

 private:
  void FindFreeRuns();

  const fatview::Geometry& layout_;
  const ClusterArray<std::uint32_t>& fat_;
  ClustersForSize clustersFor_;
  bool found_ = false;
  std::vector<ClusterRun> free_;  // the FAT's free runs, rising
};

}  // namespace fatextents::tool
