// The walk of one chain over the in-memory FAT, claiming its clusters. A
// template over the claims (claims.h), defined here so that the walks that
// use it (parallel_walk.cpp) have it inline in their loops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/claims.h"
#include "analysis/links_ahead.h"
#include "model/volume_model.h"
#include "ondisk/fat_entry.h"

namespace fatextents::tool {

// A chain walk that ran into a cluster another node had claimed: from that
// cluster on, its chain is the other node's, walked already. The walk stops
// there, and the rest of its figures are taken from the other node's once
// every chain is walked (ResolveJoins, parallel_walk.cpp), so that a shared
// tail is walked once however many chains run into it.
struct Join {
  std::size_t node = 0;        // the node whose walk stopped
  std::size_t owner = 0;       // the node that claimed the cluster first
  std::uint32_t cluster = 0;   // the cluster where the chains meet
  std::uint32_t previous = 0;  // the node's cluster before it; 0 when the node starts there
  std::uint32_t own = 0;       // the clusters the node claimed before it
};

// What chain walks leave beside each chain's own figures: one sink for each
// walker (each thread), never shared with another, so that the walks of one
// thread write nothing that another reads. The analysis puts the sinks
// together once every walk is done.
struct ChainSink {
  std::vector<Join> joins;  // OwnerClaims only, in walk order
  // Clusters claimed first whose entry is neither free nor bad.
  std::uint64_t claimedInUse = 0;
  bool collided = false;  // BitClaims: a walk met a claimed cluster and gave up
};

// Walks one chain, claiming its clusters for node. With OwnerClaims, a
// cluster this walk has already claimed (owner is node) means the chain came
// back on itself; a cluster of another node ends the walk with a Join in
// sink, and the figures returned are those of the clusters before it (end
// kNone) until ResolveJoins adds the rest. So every cluster is stepped on
// once by all the walks together, and a walk needs no array of its own. With
// BitClaims, the first claimed cluster sets sink.collided and ends the walk. Runs of consecutive
// clusters that nobody has claimed are taken kRunBlock at a time. Adds to sink.claimedInUse the
// clusters it claims first whose entry is neither free nor bad, so that the lost clusters are the
// clusters in use less those, without a second look at the claims. The counts are kept in locals
// for the same reason as in FatCounter::Take. Declared inline, or GCC leaves the owners' walk out
// of its loop.
// How a chain ends on an entry that leads to no next cluster (an entry
// that does was followed).
inline ChainEnd EndOfChain(const fatview::Geometry& layout, std::uint32_t value) {
  switch (ClassifyEntry(layout, value)) {
    case EntryKind::kNext:
    case EntryKind::kEnd:
      break;
    case EntryKind::kFree:
      return ChainEnd::kFree;
    case EntryKind::kBad:
      return ChainEnd::kBad;
    case EntryKind::kOutOfRange:
      return ChainEnd::kOutOfRange;
  }
  return ChainEnd::kEndMark;
}

template <class Claims>
inline ChainInfo WalkChain(const VolumeModel& model, std::size_t node, Claims& claims,
                           ChainSink& sink) {
  const fatview::Geometry& layout = model.layout;
  const auto tag = static_cast<std::uint32_t>(node + 1);
  ChainInfo info{};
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
    } else if (owner == tag) {
      info.end = ChainEnd::kLoop;
      info.stopValue = cluster;
      break;
    } else {
      sink.joins.push_back(Join{node, owner - 1u, cluster, previous, clusters});
      info.clusters = clusters;
      info.fragments = fragments;
      sink.claimedInUse += claimed;
      return info;
    }
    ++clusters;
    fragments += cluster != previous + 1 ? 1 : 0;
    if (value < bad && layout.IsValidCluster(value)) {
      previous = cluster;
      cluster = value;
      if (value == previous + 1) {
        // Inside a block each cluster follows the one before it, points to
        // a data cluster (neither free nor bad) and is claimed first here.
        while (cluster <= blockStart && LinksAhead<kRunBlock>(fat, cluster) &&
               claims.BlockFree(cluster)) {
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
    info.end = EndOfChain(layout, value);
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

// WalkChain with BitClaims, a run of consecutive clusters at a time: the run
// is found in the FAT alone (each entry pointing to the next cluster, a load
// and a compare a cluster), then its bits are claimed a word at a time. The
// figures are WalkChain's: a run is a fragment, and every cluster of a run
// but its last points to a data cluster. A claimed cluster anywhere in a run
// sets sink.collided and ends the walk, as WalkChain's first claimed cluster
// does.
inline ChainInfo WalkChainWithBits(const VolumeModel& model, std::size_t node, BitClaims& claims,
                                   ChainSink& sink) {
  const fatview::Geometry& layout = model.layout;
  ChainInfo info{};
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
  // A run goes on to a cluster only when that is a data cluster below the
  // bad mark: on a volume whose count reaches the marks, they stay marks.
  const std::uint32_t runLimit = std::min(layout.MaxCluster(), bad - 1);
  const std::uint32_t* fat = model.fat.data();
  std::uint32_t clusters = 0;
  std::uint32_t fragments = 0;
  std::uint64_t claimed = 0;
  for (;;) {
    // cluster .. end: each points to the next; end is the first that does
    // not, or the last a run may reach.
    std::uint32_t end = cluster;
    while (end < runLimit && fat[end] == end + 1) {
      ++end;
    }
    if (!claims.ClaimRange(cluster, end)) {
      sink.collided = true;
      return info;
    }
    const std::uint32_t value = fat[end];
    clusters += end - cluster + 1;
    ++fragments;
    claimed += (end - cluster) + (value != 0 && value != bad ? 1 : 0);
    if (value < bad && layout.IsValidCluster(value)) {
      cluster = value;
      continue;
    }
    info.lastCluster = end;
    info.stopValue = value;
    info.end = EndOfChain(layout, value);
    break;
  }
  info.clusters = clusters;
  info.fragments = fragments;
  sink.claimedInUse += claimed;
  return info;
}

}  // namespace fatextents::tool
