// The whole-volume analysis's figures over small in-memory models: lost
// chains, the counts of clusters and free runs, fragmentation and the top
// list, the FAT32 root, and a FAT that does not fit the volume.
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include "tool/unit/analysis_models.h"

namespace fatextents::tool {
namespace {

TEST(AnalysisTest, LostChainsFromTheirHeadsAndLostCircles) {
  ModelBuilder b;
  b.Chain({5, 6}).File("/a", 5, 1024);
  b.Chain({10, 11, 12});     // lost, head 10
  b.Chain({20, 21}, 11);     // lost, head 20, runs into the first one
  b.Chain({30, 31}, 30);     // lost circle: no head
  b.model.fat[35] = kBad16;  // bad, not lost
  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  EXPECT_EQ(a.clustersLost, 7u);
  ASSERT_EQ(a.lostChains.size(), 3u);
  EXPECT_EQ(a.lostChains[0].start, 10u);
  EXPECT_EQ(a.lostChains[0].clusters, 3u);
  EXPECT_EQ(a.lostChains[1].start, 20u);
  EXPECT_EQ(a.lostChains[1].clusters, 2u);
  EXPECT_FALSE(a.lostChains[1].circular);
  EXPECT_EQ(a.lostChains[2].start, 30u);
  EXPECT_EQ(a.lostChains[2].clusters, 2u);
  EXPECT_TRUE(a.lostChains[2].circular);
}

TEST(AnalysisTest, CountsClustersFreeRunsAndTheLargest) {
  ModelBuilder b;  // clusters 2..41
  b.Chain({2, 3}).Chain({10}).Chain({20, 21, 22}).File("/a", 2, 1024).File("/b", 10, 512);
  b.File("/c", 20, 1536);
  b.model.fat[30] = kBad16;
  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  EXPECT_EQ(a.clustersUsed, 6u);
  EXPECT_EQ(a.clustersBad, 1u);
  EXPECT_EQ(a.clustersFree, 33u);
  // Free: 4-9, 11-19, 23-29, 31-41.
  EXPECT_EQ(a.freeRuns, 4u);
  EXPECT_EQ(a.largestFreeRun.start, 31u);
  EXPECT_EQ(a.largestFreeRun.count, 11u);
}

TEST(AnalysisTest, FragmentationFiguresAndTopListMostRunsFirst) {
  ModelBuilder b;
  b.Chain({2, 4, 6}).File("/three", 2, 1536);
  b.Chain({8, 9}).File("/one", 8, 1024);
  b.Chain({11, 13, 15, 17}).File("/four", 11, 2048);
  b.Chain({20, 22}).Dir("/dir", 20);
  b.File("/empty", 0, 0);
  b.Chain({30, 32, 34}).File("/three too", 30, 1536);  // as many runs as /three
  const VolumeAnalysis all = AnalyzeBoth(b.model, 10);
  EXPECT_EQ(all.files, 5u);
  EXPECT_EQ(all.directories, 1u);
  EXPECT_EQ(all.filesWithClusters, 4u);
  EXPECT_EQ(all.fragmentedFiles, 3u);
  EXPECT_EQ(all.fragmentedDirectories, 1u);
  EXPECT_DOUBLE_EQ(all.FragmentedShare(), 3.0 / 4.0);
  EXPECT_DOUBLE_EQ(all.AverageFragments(), 11.0 / 4.0);
  // /one is in one run; ties in node order.
  EXPECT_EQ(all.mostFragmented, (std::vector<std::size_t>{2, 0, 5, 3}));

  // No circle and no cross-link: the report's analysis needs no owners.
  EXPECT_TRUE(Analyze(b.model, 10, Owners::kIfNeeded).owner.empty());

  // A shorter list is the front of the whole one, cut between two ties.
  for (const std::size_t top : {0, 1, 2, 3}) {
    EXPECT_EQ(AnalyzeBoth(b.model, top).mostFragmented,
              std::vector<std::size_t>(all.mostFragmented.begin(),
                                       all.mostFragmented.begin() + static_cast<long>(top)))
        << "top " << top;
  }
}

TEST(AnalysisTest, Fat32RootIsADirectoryButNotCounted) {
  ModelBuilder b(32, 70000);
  b.Chain({2, 9}).Dir("/", 2).Chain({3}).File("/a", 3, 10);
  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  EXPECT_EQ(a.directories, 0u);
  EXPECT_EQ(a.fragmentedDirectories, 0u);
  ASSERT_EQ(a.mostFragmented.size(), 1u);  // but it is listed
  EXPECT_EQ(a.mostFragmented[0], 0u);
  EXPECT_EQ(a.owner[9], 1u);
  EXPECT_EQ(a.clustersLost, 0u);
}

TEST(AnalysisTest, FatOfTheWrongSizeGivesAnEmptyAnalysis) {
  ModelBuilder b;
  b.Chain({5}).File("/a", 5, 10);
  b.model.fat.resize(10);
  const VolumeAnalysis a = AnalyzeBoth(b.model, 10);
  EXPECT_TRUE(a.chains.empty());
  EXPECT_TRUE(a.owner.empty());
}

}  // namespace
}  // namespace fatextents::tool
