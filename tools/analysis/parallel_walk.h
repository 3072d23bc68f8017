// Every node's chain walked once: in node order with the owner of every
// cluster, or on a few threads with a bit per cluster, which gives way to the
// first when chains share a cluster.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/claims.h"
#include "analysis/summary.h"
#include "model/cluster_array.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// Walks every node's chain in node order with the owner of every cluster:
// out.chains, out.crossLinks, out.crossLinked (sized already) and, through
// claims, out.owner. A chain that runs into another's clusters stops there
// and is completed from the other's figures (joins.h), so that each cluster
// is stepped on once. Adds to *claimedInUse the clusters in use it claimed,
// and counts every node in *tally.
void WalkInOrder(const VolumeModel& model, OwnerClaims& claims, VolumeAnalysis& out,
                 std::uint64_t* claimedInUse, NodeTally* tally);

// Walks every node's chain with a bit per cluster, on a few threads (ParallelFor): each
// takes the next kNodesPerTake nodes while there are any, and claims in one
// array of bits that every thread sets at once, a word at a time. A chain
// that meets a cluster claimed already, by a chain of its own thread or of
// another, is a circle or a cross-link: then false, and the volume is walked
// again in order with owners. Otherwise the chains do not touch, every
// figure is the same as in order, and *claimed gets the bits.
// *chains gets a ChainInfo per node, each thread writing only the slots of
// the nodes it took; *claimedInUse gets the clusters in use they claimed,
// and *tallies a NodeTally per thread, which counted the nodes it took.
bool WalkWithBits(const VolumeModel& model, ClusterArray<ChainInfo>* chains,
                  std::uint64_t* claimedInUse, ClusterArray<std::uint64_t>* claimed,
                  std::vector<NodeTally>* tallies);

}  // namespace fatextents::tool
