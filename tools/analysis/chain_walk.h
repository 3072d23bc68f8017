// The walk of one chain over the in-memory FAT, claiming its clusters. A
// template over the claims (claims.h), defined here so that the walks that
// use it (parallel_walk.cpp) have it inline in their loops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/claims.h"
#include "model/volume_model.h"
#include "ondisk/fat_entry.h"

namespace fatextents::tool {

using LinkMap = std::map<std::pair<std::size_t, std::size_t>, CrossLink>;

// What chain walks leave beside each chain's own figures: one sink for each
// walker (each thread), never shared with another, so that the walks of one
// thread write nothing that another reads. The analysis puts the sinks
// together once every walk is done.
struct ChainSink {
  LinkMap links;  // cross-links by (first, second) node; OwnerClaims only
  // Clusters that a node reached after another had, once for each node that
  // did (VolumeAnalysis::crossLinked); OwnerClaims only.
  std::vector<std::uint32_t> shared;
  // Clusters claimed first whose entry is neither free nor bad.
  std::uint64_t claimedInUse = 0;
  bool collided = false;  // BitClaims: a walk met a claimed cluster and gave up
};

// True when clusters c .. c + kRunBlock - 1 each point to the next cluster.
// Written without early exits, so that it compiles to a few vector compares.
inline bool RunAhead(const std::uint32_t* fat, std::uint32_t c) {
  const std::uint32_t* next = fat + c;
  std::uint32_t differs = 0;
  for (std::uint32_t i = 0; i < kRunBlock; ++i) {
    differs |= next[i] ^ (c + i + 1);
  }
  return differs == 0;
}

// A chain walk reached a cluster that a node has claimed already: its own
// walk (a circle), or another node's (a cross-link, rare). The clusters of
// other nodes it runs into are kept in *foreign, made at the first of them,
// for the same check. False when the chain runs in a circle; otherwise the
// cluster and the cross-link are recorded in sink.
[[gnu::noinline]] bool ClaimShared(std::uint32_t cluster, std::size_t node, std::uint32_t owner,
                                   ChainSink& sink,
                                   std::unique_ptr<std::unordered_set<std::uint32_t>>& foreign);

// Walks one chain, claiming its clusters for node. With OwnerClaims, a
// cluster this walk has already claimed (owner is node) means the chain came
// back on itself; the clusters of other nodes that it runs into are checked
// the same way (ClaimShared). So the walk takes at most clusterCount steps
// and needs no array of its own. With BitClaims, the first claimed cluster
// sets sink.collided and ends the walk. Runs of consecutive clusters that
// nobody has claimed are taken kRunBlock at a time. Adds to sink.claimedInUse
// the clusters it claims first whose entry is neither free nor bad, so that
// the lost clusters are the clusters in use less those, without a second
// look at the claims. The counts are kept in locals for the same reason as
// in FatCounter::Take. Declared inline, or GCC leaves the owners' walk out of
// its loop.
template <class Claims>
inline ChainInfo WalkChain(const VolumeModel& model, std::size_t node, Claims& claims,
                           ChainSink& sink) {
  const fatview::Geometry& layout = model.layout;
  const auto tag = static_cast<std::uint32_t>(node + 1);
  ChainInfo info;
  std::uint32_t cluster = model.nodes[node].firstCluster;
  if (cluster == 0) {
    return info;
  }
  if (!layout.IsValidCluster(cluster)) {
    info.end = ChainEnd::kOutOfRange;
    info.stopValue = cluster;
    return info;
  }
  const std::uint32_t bad = layout.Format().badMark;
  // A block taken whole starts at or below blockStart, so that its last
  // cluster points to a data cluster below the bad mark; 0 (below every
  // cluster) on a volume too small for one.
  const std::uint32_t blockLimit = std::min(layout.MaxCluster(), bad - 1);
  const std::uint32_t blockStart = blockLimit >= kRunBlock ? blockLimit - kRunBlock : 0;
  const std::uint32_t* fat = model.fat.data();
  std::unique_ptr<std::unordered_set<std::uint32_t>> foreign;
  std::uint32_t clusters = 0;
  std::uint32_t fragments = 0;
  std::uint64_t claimed = 0;
  // Cluster numbers start at 2, so no cluster follows "previous" 0.
  std::uint32_t previous = 0;
  for (;;) {
    const std::uint32_t owner = claims.Owner(cluster);
    const std::uint32_t value = fat[cluster];
    if (owner == 0) {
      claims.Claim(cluster, tag);
      claimed += value != 0 && value != bad ? 1 : 0;
    } else if constexpr (std::is_same_v<Claims, BitClaims>) {
      sink.collided = true;
      return info;
    } else if (!ClaimShared(cluster, node, owner, sink, foreign)) {
      info.end = ChainEnd::kLoop;
      info.stopValue = cluster;
      break;
    }
    ++clusters;
    fragments += cluster != previous + 1 ? 1 : 0;
    if (value < bad && layout.IsValidCluster(value)) {
      previous = cluster;
      cluster = value;
      if (value == previous + 1) {
        // Inside a block each cluster follows the one before it, points to
        // a data cluster (neither free nor bad) and is claimed first here.
        while (cluster <= blockStart && RunAhead(fat, cluster) && claims.BlockFree(cluster)) {
          claims.ClaimBlock(cluster, tag);
          clusters += kRunBlock;
          claimed += kRunBlock;
          previous = cluster + kRunBlock - 1;
          cluster += kRunBlock;
        }
      }
      continue;
    }
    info.lastCluster = cluster;
    info.stopValue = value;
    switch (ClassifyEntry(layout, value)) {
      case EntryKind::kNext:  // taken above
      case EntryKind::kEnd:
        info.end = ChainEnd::kEndMark;
        break;
      case EntryKind::kFree:
        info.end = ChainEnd::kFree;
        break;
      case EntryKind::kBad:
        info.end = ChainEnd::kBad;
        break;
      case EntryKind::kOutOfRange:
        info.end = ChainEnd::kOutOfRange;
        break;
    }
    break;
  }
  if (info.end == ChainEnd::kLoop && clusters > 0) {
    // The walk stopped on a cluster already claimed: the entry that led
    // there is the last one read.
    info.lastCluster = previous;
    info.stopValue = cluster;
  }
  info.clusters = clusters;
  info.fragments = fragments;
  sink.claimedInUse += claimed;
  return info;
}

}  // namespace fatextents::tool
