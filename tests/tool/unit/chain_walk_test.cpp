// The walk of each chain over small in-memory models: what stops it, runs
// taken a block of clusters at a time, the walk on several threads, and
// chains that share clusters. Each case one fault a defragmenter must see
// before it moves anything.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "analysis/analysis.h"
#include "tool/unit/analysis_models.h"

namespace fatextents::tool {
namespace {

struct ChainCase {
  const char* name;
  ModelBuilder model;
  std::uint32_t clusters;
  std::uint32_t fragments;
  ChainEnd end;
  bool broken;
  bool sizeMismatch;
};

class ChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainTest, WalksTheChainAndSaysWhatStoppedIt) {
  const ChainCase& c = GetParam();
  const VolumeAnalysis a = AnalyzeBoth(c.model.model, 10);
  ASSERT_EQ(a.chains.size(), 1u);
  EXPECT_EQ(a.chains[0].clusters, c.clusters);
  EXPECT_EQ(a.chains[0].fragments, c.fragments);
  EXPECT_EQ(a.chains[0].end, c.end) << ChainEndName(a.chains[0].end);
  EXPECT_EQ(a.brokenChains.size(), c.broken ? 1u : 0u);
  EXPECT_EQ(a.sizeMismatches.size(), c.sizeMismatch ? 1u : 0u);
  EXPECT_TRUE(a.crossLinks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ChainTest,
    ::testing::Values(
        ChainCase{"OneRunEndingOnEndMark", ModelBuilder().Chain({5, 6, 7}).File("/a", 5, 1500), 3,
                  1, ChainEnd::kEndMark, false, false},
        ChainCase{"JumpBackwardsStartsANewRun",
                  ModelBuilder().Chain({10, 11, 4, 5, 12}).File("/a", 10, 2560), 5, 3,
                  ChainEnd::kEndMark, false, false},
        ChainCase{"EmptyFileHasNoChain", ModelBuilder().File("/a", 0, 0), 0, 0, ChainEnd::kNone,
                  false, false},
        ChainCase{"SizeNeedsFewerClustersThanTheChainHas",
                  ModelBuilder().Chain({5, 6, 7}).File("/a", 5, 512), 3, 1, ChainEnd::kEndMark,
                  false, true},
        ChainCase{"SizeNeedsMoreClustersThanTheChainHas",
                  ModelBuilder().Chain({5}).File("/a", 5, 513), 1, 1, ChainEnd::kEndMark, false,
                  true},
        ChainCase{"SizeWithoutFirstClusterIsAMismatch", ModelBuilder().File("/a", 0, 100), 0, 0,
                  ChainEnd::kNone, false, true},
        ChainCase{"EndsOnFreeEntry", ModelBuilder().Chain({5, 6}, 0).File("/a", 5, 1024), 2, 1,
                  ChainEnd::kFree, true, false},
        ChainCase{"EndsOnBadMark", ModelBuilder().Chain({5, 6}, kBad16).File("/a", 5, 1024), 2, 1,
                  ChainEnd::kBad, true, false},
        ChainCase{"PointsPastTheLastCluster", ModelBuilder().Chain({5, 6}, 42).File("/a", 5, 1024),
                  2, 1, ChainEnd::kOutOfRange, true, false},
        ChainCase{"PointsToReservedValue", ModelBuilder().Chain({5, 6}, 0xFFF0).File("/a", 5, 1024),
                  2, 1, ChainEnd::kOutOfRange, true, false},
        ChainCase{"FirstClusterIsNoDataCluster", ModelBuilder().File("/a", 1, 100), 0, 0,
                  ChainEnd::kOutOfRange, true, true},
        ChainCase{"CircleIsStoppedAndNotSizeChecked",
                  ModelBuilder().Chain({5, 6, 7}, 6).File("/a", 5, 512), 3, 1, ChainEnd::kLoop,
                  true, false},
        ChainCase{"ChainOntoItselfAtOnce", ModelBuilder().Chain({9}, 9).File("/a", 9, 512), 1, 1,
                  ChainEnd::kLoop, true, false},
        ChainCase{"DirectoryWithoutFirstClusterIsBroken", ModelBuilder().Dir("/d", 0), 0, 0,
                  ChainEnd::kNone, true, false},
        ChainCase{"DirectorySizeIsNotChecked", ModelBuilder().Chain({5, 6}).Dir("/d", 5), 2, 1,
                  ChainEnd::kEndMark, false, false}),
    [](const ::testing::TestParamInfo<ChainCase>& param) { return std::string(param.param.name); });

// Runs long enough to be taken a block of clusters at a time, and what stops
// a block: the volume's end, another file's clusters, the chain's own.
TEST(AnalysisTest, LongRunsAreWalkedWholeUpToWhatStopsThem) {
  ModelBuilder b(16, 200);  // clusters 2..201
  auto run = [](std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> c;
    for (std::uint32_t i = from; i <= to; ++i) {
      c.push_back(i);
    }
    return c;
  };
  auto chain = [&](const std::vector<std::uint32_t>& c, std::uint32_t end) {
    for (std::size_t i = 0; i < c.size(); ++i) {
      b.model.fat[c[i]] = i + 1 < c.size() ? c[i + 1] : end;
    }
  };
  chain(run(2, 38), kEnd16);  // 37 clusters
  b.File("/long", 2, 37 * 512);
  chain(run(150, 201), kEnd16);  // up to the last cluster of the volume
  b.File("/to-the-end", 150, 52 * 512);
  chain(run(50, 69), kEnd16);  // /into-long-2 runs on into it from 40
  b.File("/long-2", 50, 20 * 512);
  chain(run(40, 49), 50);
  b.File("/into-long-2", 40, 10 * 512);
  chain(run(80, 99), 80);  // back to its own start
  b.File("/circle", 80, 20 * 512);
  std::vector<std::uint32_t> tail = run(100, 130);  // a run, then one more step on
  tail.push_back(140);
  chain(tail, kEnd16);
  b.File("/run-then-jump", 100, 32 * 512);

  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  ASSERT_EQ(a.chains.size(), 6u);
  EXPECT_EQ(a.chains[0].clusters, 37u);
  EXPECT_EQ(a.chains[0].fragments, 1u);
  EXPECT_EQ(a.chains[0].lastCluster, 38u);
  EXPECT_EQ(a.chains[1].clusters, 52u);
  EXPECT_EQ(a.chains[1].end, ChainEnd::kEndMark);
  EXPECT_EQ(a.chains[1].lastCluster, 201u);
  EXPECT_EQ(a.chains[3].clusters, 30u);  // 40..49 and /long-2's 50..69 once each
  ASSERT_EQ(a.crossLinks.size(), 1u);
  EXPECT_EQ(a.crossLinks[0].clusters, 20u);
  EXPECT_EQ(a.crossLinks[0].firstShared, 50u);
  EXPECT_EQ(a.chains[4].end, ChainEnd::kLoop);
  EXPECT_EQ(a.chains[4].clusters, 20u);
  EXPECT_EQ(a.chains[4].lastCluster, 99u);
  EXPECT_EQ(a.chains[5].clusters, 32u);
  EXPECT_EQ(a.chains[5].fragments, 2u);
  EXPECT_EQ(a.clustersLost, 0u);
  EXPECT_EQ(a.owner[201], 2u);
  EXPECT_EQ(a.owner[69], 3u);
}

// The same without circles or cross-links, so that the report's analysis
// keeps its bit per cluster throughout: the block of 59..66 spans two words
// of bits, and only the lost chain is lost.
TEST(AnalysisTest, LongRunsWithoutSharedClustersAreClaimedWhole) {
  ModelBuilder b(16, 200);
  std::vector<std::uint32_t> c;
  for (std::uint32_t i = 50; i <= 69; ++i) {
    c.push_back(i);
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    b.model.fat[c[i]] = i + 1 < c.size() ? c[i + 1] : kEnd16;
  }
  b.File("/run", 50, 20 * 512);
  b.Chain({140, 141, 142, 143});  // lost
  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  EXPECT_EQ(a.chains[0].clusters, 20u);
  EXPECT_EQ(a.clustersLost, 4u);
  ASSERT_EQ(a.lostChains.size(), 1u);
  EXPECT_EQ(a.lostChains[0].start, 140u);
  EXPECT_TRUE(Analyze(b.model, 10, Owners::kIfNeeded).owner.empty());
}

// Enough files for the report's analysis to walk them on several threads:
// every figure as in order, the lists that each thread counts for the nodes
// it took put together in node order, and a cross-link between files that
// different threads take found all the same.
TEST(AnalysisTest, ManyFilesWalkAsInOrder) {
  ModelBuilder b(32, 200000);
  std::uint32_t next = 2;
  std::vector<std::size_t> mismatched;
  std::vector<std::size_t> broken;
  for (std::uint32_t i = 0; i < 9000; ++i) {
    std::vector<std::uint32_t> c;
    for (std::uint32_t k = 0; k < 1 + i % 17; ++k) {
      c.push_back(next++);
    }
    if (i % 5 == 0) {
      c.push_back(next + 3);  // a second fragment
      next += 5;
    }
    // Every 11th chain ends on a free mark, every 7th size wants one cluster
    // more than the chain has.
    const bool endsOnFree = i % 11 == 6;
    for (std::size_t k = 0; k < c.size(); ++k) {
      b.model.fat[c[k]] = k + 1 < c.size() ? c[k + 1] : endsOnFree ? 0 : 0x0FFFFFFFu;
    }
    const bool tooLarge = i % 7 == 3;
    b.File("/f" + std::to_string(i), c.front(),
           static_cast<std::uint32_t>(c.size() + (tooLarge ? 1 : 0)) * 512);
    if (tooLarge) {
      mismatched.push_back(i);
    }
    if (endsOnFree) {
      broken.push_back(i);
    }
  }
  const VolumeAnalysis sound = AnalyzeBoth(b.model, 10);
  EXPECT_EQ(sound.files, 9000u);
  EXPECT_EQ(sound.fragmentedFiles, 1800u);
  EXPECT_EQ(sound.clustersLost, 0u);
  EXPECT_EQ(sound.brokenChains, broken);
  std::vector<std::size_t> mismatchedNodes;
  for (const SizeMismatch& m : sound.sizeMismatches) {
    mismatchedNodes.push_back(m.node);
  }
  EXPECT_EQ(mismatchedNodes, mismatched);
  // The most runs are 2, in the files of every fifth: the first ten of them.
  EXPECT_EQ(sound.mostFragmented, (std::vector<std::size_t>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45}));
  EXPECT_TRUE(Analyze(b.model, 10, Owners::kIfNeeded).owner.empty());

  // The last file's last cluster runs on into the fourth file's clusters.
  const std::uint32_t last = next - 1;
  ASSERT_EQ(b.model.fat[last], 0x0FFFFFFFu);
  b.model.fat[last] = b.model.nodes[3].firstCluster;
  const VolumeAnalysis linked = AnalyzeBoth(b.model, 10);
  ASSERT_EQ(linked.crossLinks.size(), 1u);
  EXPECT_EQ(linked.crossLinks[0].first, 3u);
  EXPECT_EQ(linked.crossLinks[0].second, 8999u);
}

TEST(AnalysisTest, Fat32MarksAreReadInTheLow28Bits) {
  ModelBuilder b(32, 70000);
  b.Chain({100, 101}, 0x0FFFFFF8).File("/end", 100, 1024);
  b.Chain({200}, 0x0FFFFFF7).File("/bad", 200, 512);
  b.model.fat[300] = 0x0FFFFFF7;  // a bad cluster nobody uses
  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  EXPECT_EQ(a.chains[0].end, ChainEnd::kEndMark);
  EXPECT_EQ(a.chains[1].end, ChainEnd::kBad);
  EXPECT_EQ(a.clustersBad, 2u);  // 200 carries the mark too
  EXPECT_EQ(a.clustersLost, 0u);
}

TEST(AnalysisTest, CrossLinkNamesBothFilesAndTheSharedClusters) {
  ModelBuilder b;
  // b's chain runs into a's tail at 8: 8 and 9 are claimed twice.
  b.Chain({5, 6, 7, 8, 9}).Chain({20, 21}, 8);
  b.File("/a", 5, 5 * 512).File("/b", 20, 4 * 512).File("/c", 30, 0);
  // /c, empty by its size, still names cluster 30, which /d holds.
  b.Chain({30}).File("/d", 30, 512);
  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  ASSERT_EQ(a.crossLinks.size(), 2u);
  EXPECT_EQ(a.crossLinks[0].first, 0u);
  EXPECT_EQ(a.crossLinks[0].second, 1u);
  EXPECT_EQ(a.crossLinks[0].clusters, 2u);
  EXPECT_EQ(a.crossLinks[0].firstShared, 8u);
  EXPECT_EQ(a.crossLinks[1].first, 2u);  // /c's first cluster 30 is /d's
  EXPECT_EQ(a.crossLinks[1].second, 3u);
  EXPECT_EQ(a.chains[1].clusters, 4u);
  EXPECT_EQ(a.chains[1].end, ChainEnd::kEndMark);
  EXPECT_TRUE(a.crossLinked[8] && a.crossLinked[9] && a.crossLinked[30]);
  EXPECT_FALSE(a.crossLinked[7]);
}

TEST(AnalysisTest, ChainThatRunsIntoAnotherFilesCircleStopsThere) {
  ModelBuilder b;
  b.Chain({5, 6, 7}, 6).File("/a", 5, 1536);
  b.Chain({20}, 6).File("/b", 20, 1536);
  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  EXPECT_EQ(a.chains[0].end, ChainEnd::kLoop);
  EXPECT_EQ(a.chains[1].end, ChainEnd::kLoop);
  EXPECT_EQ(a.chains[1].clusters, 3u);  // 20, then /a's 6 and 7 once each
  ASSERT_EQ(a.crossLinks.size(), 1u);
  EXPECT_EQ(a.crossLinks[0].clusters, 2u);
  EXPECT_EQ(a.crossLinks[0].firstShared, 6u);
}

// What a chain that runs into another's clusters must show, by the plainest
// walk there is: each node's chain followed to its end or to its first
// repeated cluster with a set of its own, the clusters it reaches from the
// first one an earlier node reached on, and who reached that one first.
struct StraightWalk {
  std::vector<ChainInfo> chains;
  std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t, std::uint32_t>> links;
  ClusterBits crossLinked;
};

StraightWalk WalkStraight(const VolumeModel& model) {
  const fatview::Geometry& layout = model.layout;
  StraightWalk out;
  out.crossLinked.assign(model.fat.size());
  std::unordered_map<std::uint32_t, std::size_t> firstReachedBy;
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    ChainInfo info{};
    std::uint32_t c = model.nodes[n].firstCluster;
    std::vector<std::uint32_t> order;
    std::unordered_map<std::uint32_t, bool> seen;
    if (c != 0 && !layout.IsValidCluster(c)) {
      info.end = ChainEnd::kOutOfRange;
      info.stopValue = c;
    }
    while (c != 0 && layout.IsValidCluster(c)) {
      if (seen[c]) {
        info.end = ChainEnd::kLoop;
        info.lastCluster = order.back();
        info.stopValue = c;
        break;
      }
      seen[c] = true;
      info.fragments += order.empty() || c != order.back() + 1 ? 1 : 0;
      order.push_back(c);
      const std::uint32_t value = model.fat[c];
      const EntryKind kind = ClassifyEntry(layout, value);
      if (kind == EntryKind::kNext) {
        c = value;
        continue;
      }
      info.lastCluster = c;
      info.stopValue = value;
      info.end = kind == EntryKind::kEnd    ? ChainEnd::kEndMark
                 : kind == EntryKind::kFree ? ChainEnd::kFree
                 : kind == EntryKind::kBad  ? ChainEnd::kBad
                                            : ChainEnd::kOutOfRange;
      break;
    }
    info.clusters = static_cast<std::uint32_t>(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      const auto reached = firstReachedBy.find(order[k]);
      if (reached != firstReachedBy.end() && reached->second != n) {
        out.links.emplace_back(reached->second, n, static_cast<std::uint32_t>(order.size() - k),
                               order[k]);
        for (std::size_t r = k; r < order.size(); ++r) {
          out.crossLinked.Set(order[r]);
        }
        break;
      }
    }
    for (const std::uint32_t cluster : order) {
      firstReachedBy.emplace(cluster, n);
    }
    out.chains.push_back(info);
  }
  std::sort(out.links.begin(), out.links.end());
  return out;
}

// Random FATs of few clusters, so that chains run into each other, into
// circles and out of them in every way: the analysis, which walks a shared
// tail once, gives every chain the figures of the plain walk, and the pairs,
// counts and clusters of the cross-links it defines.
TEST(AnalysisTest, SharedTailsWalkedOnceGiveTheFiguresOfAStraightWalk) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    const std::uint32_t clusters = 8 + random() % 40;
    ModelBuilder b(16, clusters);
    for (std::uint32_t c = 2; c < clusters + 2; ++c) {
      const std::uint32_t pick = random() % 16;
      b.model.fat[c] = pick < 7    ? c + 1
                       : pick < 12 ? 2 + random() % clusters
                       : pick < 14 ? kEnd16
                       : pick < 15 ? 0
                                   : kBad16;
    }
    b.model.fat[clusters + 1] = kEnd16;
    const std::uint32_t files = 1 + random() % 8;
    for (std::uint32_t f = 0; f < files; ++f) {
      b.File("/f" + std::to_string(f), random() % 9 == 0 ? 0 : 2 + random() % clusters, 512);
    }
    const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
    const StraightWalk straight = WalkStraight(b.model);
    ASSERT_EQ(a.chains.size(), straight.chains.size());
    for (std::size_t n = 0; n < a.chains.size(); ++n) {
      const ChainInfo& got = a.chains[n];
      const ChainInfo& want = straight.chains[n];
      ASSERT_EQ(std::tie(got.clusters, got.fragments, got.end, got.lastCluster, got.stopValue),
                std::tie(want.clusters, want.fragments, want.end, want.lastCluster, want.stopValue))
          << "round " << round << ", node " << n;
    }
    std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t, std::uint32_t>> links;
    for (const CrossLink& x : a.crossLinks) {
      links.emplace_back(x.first, x.second, x.clusters, x.firstShared);
    }
    ASSERT_EQ(links, straight.links) << "round " << round;
    ASSERT_EQ(a.crossLinked, straight.crossLinked) << "round " << round;
  }
}

}  // namespace
}  // namespace fatextents::tool
