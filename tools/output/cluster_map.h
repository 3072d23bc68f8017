// The cells of a cluster map: the system area before the first data cluster
// and every data cluster, one cell per cluster, or per group of clusters on
// large volumes, each cell in the state that matters most among its clusters.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/analysis.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// In rising order of importance: a cell shows the highest state of its
// clusters.
enum class CellState : std::uint8_t {
  kFree,
  kContiguous,  // a file in one run
  kDirectory,
  kFragmented,  // a file in more than one run
  kDamaged,     // in use but no file reaches it (lost), or two files do (cross-linked)
  kReserved,    // boot sector, FATs and FAT16 root region; bad clusters
};

// How much of a cell's used clusters belong to fragmented files, in steps:
// 0 for none, else 1 to kFragmentedSteps, step k for a share above (k - 1)
// / kFragmentedSteps and up to k / kFragmentedSteps.
inline constexpr unsigned kFragmentedSteps = 4;

// The step of fragmented clusters among used ones (used > 0 when
// fragmented > 0).
inline std::uint8_t FragmentedStep(std::uint64_t fragmented, std::uint64_t used) {
  if (fragmented == 0 || used == 0) {
    return 0;
  }
  return static_cast<std::uint8_t>((fragmented * kFragmentedSteps + used - 1) / used);
}

struct ClusterMap {
  std::uint32_t clustersPerCell = 1;
  // The system area counted in cluster-sized units, placed before cluster 2.
  std::uint32_t systemUnits = 0;
  // The system units and the data clusters: what the cells show.
  std::uint64_t units = 0;
  std::vector<CellState> cells;
  // Per cell, the FragmentedStep of its clusters that belong to fragmented
  // files among those in use (neither free nor bad): the shade of a
  // kFragmented cell. Empty for a map built without it.
  std::vector<std::uint8_t> fragmentedSteps;

  // The units a cell shows: from FirstUnit up to, not including, EndUnit.
  std::uint64_t FirstUnit(std::uint32_t cell) const {
    return static_cast<std::uint64_t>(cell) * clustersPerCell;
  }
  std::uint64_t EndUnit(std::uint32_t cell) const {
    const std::uint64_t end = FirstUnit(cell) + clustersPerCell;
    return end < units ? end : units;
  }

  // The cell that shows a data cluster.
  std::uint32_t CellOfCluster(std::uint32_t cluster) const {
    return (systemUnits + cluster - 2) / clustersPerCell;
  }
};

// The state of one data cluster.
CellState ClusterState(const VolumeModel& model, const VolumeAnalysis& analysis,
                       std::uint32_t cluster);

// Builds a map of at most maxCells cells (at least 1).
ClusterMap BuildClusterMap(const VolumeModel& model, const VolumeAnalysis& analysis,
                           std::uint32_t maxCells);

}  // namespace fatextents::tool
