// Analyzing a model both ways and comparing every figure.
#include "tool/unit/analysis_models.h"

#include <gtest/gtest.h>

#include <tuple>

namespace fatextents::tool {

// Runs Analyze twice on the same model, once with Owners::kAlways and once with Owners::kIfNeeded,
// and compares the two results field by field. The checks are EXPECT, not ASSERT, so one
// difference does not hide the later ones, and the function can still return a value. A mismatch
// therefore marks the calling test as failed but does not stop it.
VolumeAnalysis AnalyzeBoth(const VolumeModel& model, std::size_t top) {
  VolumeAnalysis owners = Analyze(model, top, Owners::kAlways);
  const VolumeAnalysis bits = Analyze(model, top, Owners::kIfNeeded);
  // Flattens each chain to a tuple so that whole arrays compare with one ==, position by position.
  auto chainKey = [](const ClusterArray<ChainInfo>& chains) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, ChainEnd, std::uint32_t, std::uint32_t>>
        out;
    out.reserve(chains.size());
    for (const ChainInfo& c : chains) {
      out.emplace_back(c.clusters, c.fragments, c.end, c.lastCluster, c.stopValue);
    }
    return out;
  };
  EXPECT_EQ(chainKey(owners.chains), chainKey(bits.chains));
  EXPECT_EQ(owners.crossLinked, bits.crossLinked);
  EXPECT_EQ(
      std::tie(owners.files, owners.directories, owners.filesWithClusters, owners.fragmentedFiles,
               owners.fragmentedDirectories, owners.fileFragments, owners.clustersUsed,
               owners.clustersFree, owners.clustersBad, owners.clustersLost, owners.freeRuns),
      std::tie(bits.files, bits.directories, bits.filesWithClusters, bits.fragmentedFiles,
               bits.fragmentedDirectories, bits.fileFragments, bits.clustersUsed, bits.clustersFree,
               bits.clustersBad, bits.clustersLost, bits.freeRuns));
  EXPECT_EQ(owners.largestFreeRun, bits.largestFreeRun);
  EXPECT_EQ(owners.mostFragmented, bits.mostFragmented);
  EXPECT_EQ(owners.brokenChains, bits.brokenChains);
  EXPECT_EQ(owners.sizeMismatches.size(), bits.sizeMismatches.size());
  // The size check above does not stop the function, so the loop is bounded by both lists and
  // stays inside the shorter one.
  for (std::size_t i = 0; i < owners.sizeMismatches.size() && i < bits.sizeMismatches.size(); ++i) {
    const SizeMismatch& o = owners.sizeMismatches[i];
    const SizeMismatch& b = bits.sizeMismatches[i];
    EXPECT_EQ(std::tie(o.node, o.clustersNeeded, o.clustersInChain),
              std::tie(b.node, b.clustersNeeded, b.clustersInChain));
  }
  EXPECT_EQ(owners.crossLinks.size(), bits.crossLinks.size());
  for (std::size_t i = 0; i < owners.crossLinks.size() && i < bits.crossLinks.size(); ++i) {
    const CrossLink& o = owners.crossLinks[i];
    const CrossLink& b = bits.crossLinks[i];
    EXPECT_EQ(std::tie(o.first, o.second, o.clusters, o.firstShared),
              std::tie(b.first, b.second, b.clusters, b.firstShared));
  }
  EXPECT_EQ(owners.lostChains.size(), bits.lostChains.size());
  // Entries are paired by index, so both analyses must report lost chains in the same order, not
  // merely the same set.
  for (std::size_t i = 0; i < owners.lostChains.size() && i < bits.lostChains.size(); ++i) {
    const LostChain& o = owners.lostChains[i];
    const LostChain& b = bits.lostChains[i];
    EXPECT_EQ(std::tie(o.start, o.clusters, o.circular), std::tie(b.start, b.clusters, b.circular));
  }
  return owners;
}

}  // namespace fatextents::tool
