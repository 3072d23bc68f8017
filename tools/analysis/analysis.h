// The analysis room: the whole-volume analysis behind `fatextents report` and
// `fatextents map`: every chain walked once against the in-memory FAT,
// fragmentation, free space, and what a defragmenter must know before it
// moves anything (chains that disagree with sizes, broken or circular chains,
// cross-links, lost clusters). Costs O(clusters + files): every cluster is
// stepped on once, however many chains share it. Its parts: the claims a
// walk records (claims.h), the walk of one chain (chain_walk.h), the walks
// of every chain (parallel_walk.h), the chains that run into others
// (joins.h), the lost chains (lost_chains.h) and the figures (summary.h);
// whether that is damage (damage.h). The findings of the other commands
// live here too: how a chain ends (chain_end.h), files' chain walk
// (chain_runner.h), the runs of a chain it walked without keeping them
// (chain_runs.h), its findings (chain_problem.h) and the entries that
// joining chains run into (joined_entries.h), runs' size check
// (chain_size.h), and the one rule of clusters for a size
// (clusters_for_size.h); `report`'s findings of the volume's health
// (health_findings.h) and `free`'s runs (free_runs.h). This header: what the
// analysis finds, and Analyze.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "analysis/chain_end.h"
#include "model/cluster_array.h"
#include "model/cluster_bits.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// Without default member values, so that an array of them in zero pages
// (ClusterArray) is sized without a write, and its threads write each page
// first; ChainInfo{} is the chain of no cluster, as zeros are.
struct ChainInfo {
  std::uint32_t clusters;     // distinct clusters reached
  std::uint32_t fragments;    // runs of consecutive clusters
  ChainEnd end;               // kNone (0) for no first cluster
  std::uint32_t lastCluster;  // the cluster whose entry stopped the walk; 0 for none
  std::uint32_t stopValue;    // that entry, or the first cluster when it is no data cluster
};
static_assert(std::is_trivially_default_constructible_v<ChainInfo> &&
                  static_cast<int>(ChainEnd::kNone) == 0,
              "zero pages hold ChainInfo{}");

struct SizeMismatch {
  std::size_t node = 0;
  std::uint32_t clustersNeeded = 0;
  std::uint32_t clustersInChain = 0;
};

// A chain that runs into a cluster that another node reached first in walk
// order: from that cluster on, the two chains are one. Each node's chain
// makes at most one pair, with the node that claimed the first cluster it
// shares; three nodes on one tail make two pairs.
struct CrossLink {
  std::size_t first = 0;  // the node that reached the clusters first in walk order
  std::size_t second = 0;
  // The clusters of second's chain from firstShared on: all of them were
  // reached before by first's chain, or by chains that first's runs into.
  std::uint32_t clusters = 0;
  std::uint32_t firstShared = 0;  // where second's chain runs into first's
};

struct LostChain {
  std::uint32_t start = 0;
  std::uint32_t clusters = 0;
  bool circular = false;  // no head: every cluster is reached from another one
};

struct VolumeAnalysis {
  ClusterArray<ChainInfo> chains;  // one per node, in node order
  // The node (index + 1) that reached each cluster first; 0 for none. Empty
  // when Analyze was asked for owners only where needed and none were.
  ClusterArray<std::uint32_t> owner;
  ClusterBits crossLinked;  // per cluster: reached by more than one node

  std::uint64_t files = 0;
  std::uint64_t directories = 0;  // the root left out
  std::uint64_t filesWithClusters = 0;
  std::uint64_t fragmentedFiles = 0;
  std::uint64_t fragmentedDirectories = 0;  // the root left out
  std::uint64_t fileFragments = 0;          // sum over files with clusters

  std::uint64_t clustersUsed = 0;  // neither free nor bad
  std::uint64_t clustersFree = 0;
  std::uint64_t clustersBad = 0;
  std::uint64_t clustersLost = 0;
  // In use and past the end of an image cut short (model.firstUnreadableCluster
  // on): not counted as lost whether reached or not.
  std::uint64_t clustersUnreadable = 0;

  std::uint64_t freeRuns = 0;
  ClusterRun largestFreeRun;
  FreeRunSizes freeRunSizes;

  std::vector<std::size_t> mostFragmented;  // nodes with more than one run, most runs first
  std::vector<SizeMismatch> sizeMismatches;
  std::vector<std::size_t> brokenChains;  // nodes whose chain ends other than on an end mark
  std::vector<CrossLink> crossLinks;
  std::vector<LostChain> lostChains;

  // Share of files with clusters that have more than one run, 0..1.
  double FragmentedShare() const;
  // Runs per file, over files with clusters.
  double AverageFragments() const;
};

// Whether Analyze fills VolumeAnalysis::owner.
enum class Owners {
  kAlways,    // the map: the owner of every cluster
  kIfNeeded,  // the report: only where a circle or a cross-link needs them
};

// Analyses the model; mostFragmented keeps at most topCount nodes.
// The model's FAT must hold clusterCount + 2 entries. Every figure is the
// same whether owners are asked for or not.
VolumeAnalysis Analyze(const VolumeModel& model, std::size_t topCount,
                       Owners owners = Owners::kAlways);

}  // namespace fatextents::tool
