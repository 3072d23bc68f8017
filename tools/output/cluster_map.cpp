// Cluster states and their grouping into cells.
#include "output/cluster_map.h"

#include <algorithm>

#include "parallel/parallel_for.h"
#include "parallel/workers.h"

namespace fatextents::tool {

CellState ClusterState(const VolumeModel& model, const VolumeAnalysis& analysis,
                       std::uint32_t cluster) {
  const EntryKind kind = ClassifyEntry(model.layout, model.fat[cluster]);
  if (kind == EntryKind::kBad) {
    return CellState::kReserved;
  }
  if (analysis.crossLinked[cluster]) {
    return CellState::kDamaged;
  }
  const std::uint32_t owner = analysis.owner[cluster];
  if (owner == 0) {
    return kind == EntryKind::kFree ? CellState::kFree : CellState::kDamaged;
  }
  if (model.nodes[owner - 1].isDirectory) {
    return CellState::kDirectory;
  }
  return analysis.chains[owner - 1].fragments > 1 ? CellState::kFragmented : CellState::kContiguous;
}

ClusterMap BuildClusterMap(const VolumeModel& model, const VolumeAnalysis& analysis,
                           std::uint32_t maxCells) {
  const fatview::Geometry& layout = model.layout;
  ClusterMap map;
  const std::uint32_t perCluster = std::max<std::uint32_t>(layout.sectorsPerCluster, 1);
  map.systemUnits = (layout.firstDataSector + perCluster - 1) / perCluster;
  const std::uint64_t units = static_cast<std::uint64_t>(map.systemUnits) + layout.clusterCount;
  map.units = units;
  const std::uint64_t limit = std::max<std::uint32_t>(maxCells, 1);
  map.clustersPerCell =
      static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (units + limit - 1) / limit));
  const std::uint64_t cellCount = (units + map.clustersPerCell - 1) / map.clustersPerCell;
  map.cells.assign(static_cast<std::size_t>(cellCount), CellState::kFree);
  map.fragmentedSteps.assign(static_cast<std::size_t>(cellCount), 0);
  if (analysis.owner.size() != model.fat.size()) {
    return map;
  }

  // The system area may claim billions of sectors (255 FATs of 2^24 - 1
  // sectors each): its cells are reserved one write each, and the data
  // clusters that share a cell with it are not looked at, since reserved is
  // the highest state.
  const std::uint64_t systemCells =
      (static_cast<std::uint64_t>(map.systemUnits) + map.clustersPerCell - 1) / map.clustersPerCell;
  std::fill_n(map.cells.begin(), static_cast<std::size_t>(systemCells), CellState::kReserved);
  // ClusterState for each cluster, with the state of a node's clusters
  // worked out once for a run of them rather than looked up in the nodes
  // and chains for each. Cells apart from each other, a batch of them per
  // worker: one pass over every cluster of the volume, shared.
  const std::uint32_t* fat = model.fat.data();
  const std::uint32_t* owner = analysis.owner.data();
  const std::uint32_t badMark = layout.Format().badMark;
  const bool anyCrossLinked = !analysis.crossLinks.empty();
  const std::uint64_t dataCells = cellCount - systemCells;
  // About 2^16 clusters a batch, so that a batch pays for its hand-over.
  const std::size_t batch = std::max<std::size_t>(1, (std::size_t{1} << 16) / map.clustersPerCell);
  const unsigned workers =
      dataCells * map.clustersPerCell >= (std::uint64_t{1} << 18) ? WorkerCount(8) : 1;
  ParallelFor(dataCells, batch, workers,
              [&](unsigned /*worker*/, std::size_t from, std::size_t to) {
                std::uint32_t lastOwner = 0;
                CellState ownerState = CellState::kFree;
                for (std::uint64_t cellIndex = systemCells + from; cellIndex < systemCells + to;
                     ++cellIndex) {
                  const auto c = static_cast<std::uint32_t>(cellIndex);
                  CellState cell = CellState::kFree;
                  std::uint64_t used = 0;
                  std::uint64_t fragmented = 0;
                  for (std::uint64_t unit = map.FirstUnit(c); unit < map.EndUnit(c); ++unit) {
                    const auto cluster = static_cast<std::uint32_t>(unit - map.systemUnits + 2);
                    CellState state = CellState::kFree;
                    const std::uint32_t value = fat[cluster];
                    if (value == badMark) {
                      state = CellState::kReserved;
                    } else if (anyCrossLinked && analysis.crossLinked[cluster]) {
                      state = CellState::kDamaged;
                    } else if (owner[cluster] == 0) {
                      state = value == 0 ? CellState::kFree : CellState::kDamaged;
                    } else {
                      if (owner[cluster] != lastOwner) {
                        lastOwner = owner[cluster];
                        ownerState = ClusterState(model, analysis, cluster);
                      }
                      state = ownerState;
                    }
                    // Used: neither free nor bad. Lost and cross-linked clusters are
                    // used, and count as damage, not as a fragmented file's.
                    used += state != CellState::kFree && state != CellState::kReserved ? 1 : 0;
                    fragmented += state == CellState::kFragmented ? 1 : 0;
                    cell = std::max(cell, state);
                  }
                  map.cells[static_cast<std::size_t>(cellIndex)] = cell;
                  map.fragmentedSteps[static_cast<std::size_t>(cellIndex)] =
                      FragmentedStep(fragmented, used);
                }
                return true;
              });
  return map;
}

}  // namespace fatextents::tool
