// Which findings make a volume damaged, over small in-memory models, with
// the analysis taken both ways the commands take it: with every cluster's
// owner (map) and with a bit per cluster until a circle or a cross-link
// (report). The answer must not depend on the way.
#include "analysis/damage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "tool/unit/analysis_models.h"

namespace fatextents::tool {
namespace {

// One finding per case. `build` fills the fresh model that the test hands it, and `damaged` is the
// answer expected from each way of analysing it. `name` becomes part of the test's name, so it has
// to be unique in the list and made of letters and digits only.
struct DamageCase {
  const char* name;
  std::function<void(ModelBuilder&)> build;
  bool damaged;
};

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

// Both analyses read one model, so a difference in the answers can only come from how clusters
// were tracked.
TEST_P(DamageTest, SameAnswerWithOwnersAndWithBits) {
  ModelBuilder b;
  GetParam().build(b);
  const VolumeAnalysis owners = Analyze(b.model, 10, Owners::kAlways);
  const VolumeAnalysis bits = Analyze(b.model, 10, Owners::kIfNeeded);
  EXPECT_EQ(VolumeHasDamage(b.model, owners), GetParam().damaged);
  EXPECT_EQ(VolumeHasDamage(b.model, bits), GetParam().damaged);
  // With the top list cut to nothing (as the map asks) nothing changes.
  EXPECT_EQ(VolumeHasDamage(b.model, Analyze(b.model, 0, Owners::kIfNeeded)), GetParam().damaged);
  // The line on stderr is there exactly when the status says damage.
  EXPECT_EQ(DamageSummary(b.model, owners).empty(), !GetParam().damaged);
  // Comparing the whole line also catches counts that differ while both ways still say damage.
  EXPECT_EQ(DamageSummary(b.model, bits), DamageSummary(b.model, owners));
}

// FATs of random entries (free, end marks, bad marks, links anywhere, values
// past the last cluster) under random files and directories: whatever the
// shapes, the two ways agree on the answer and on every count in the line.
TEST(DamageTest, RandomFatsGiveTheSameAnswerBothWays) {
  // A fixed seed repeats the same rounds on every run with one standard library. The distributions
  // may map the numbers differently in another, so no exact figures are expected below.
  std::mt19937 random(20261231);
  int damaged = 0;
  for (int round = 0; round < 2000; ++round) {
    ModelBuilder b;
    // Data clusters are numbered from 2, so the last is the count plus one: 40 clusters run from 2
    // to 41.
    const std::uint32_t last = b.model.layout.clusterCount + 1;
    std::uniform_int_distribution<std::uint32_t> cluster(2, last);
    std::uniform_int_distribution<int> kind(0, 9);
    for (std::uint32_t c = 2; c <= last; ++c) {
      // Out of ten, three entries stay free, two end a chain, one is bad, one points outside and
      // three link on.
      switch (kind(random)) {
        case 0:
        case 1:
        case 2:
          break;  // free
        case 3:
        case 4:
          b.model.fat[c] = kEnd16;
          break;
        case 5:
          b.model.fat[c] = kBad16;
          break;
        case 6:
          // With 41 as the last cluster this gives 42 to 51: neither a data cluster nor one of the
          // FAT16 marks.
          b.model.fat[c] = last + 1 + kind(random);  // past the last cluster
          break;
        default:
          // The target may be the cluster itself, an earlier one or one already linked to, which
          // is how circles and shared tails come about.
          b.model.fat[c] = cluster(random);
          break;
      }
    }
    const int files = 1 + kind(random);
    for (int f = 0; f < files; ++f) {
      // About one node in ten has no first cluster, which is sound for a file of size 0 but not
      // for a directory or a file with bytes.
      const std::uint32_t first = kind(random) == 0 ? 0 : cluster(random);
      if (kind(random) < 2) {
        b.Dir("/d" + std::to_string(f), first);
      } else {
        // Sizes run from 0 to 3600 bytes, which take 0 to 8 clusters of 512, so some agree with
        // their random chains and others do not.
        b.File("/f" + std::to_string(f), first, static_cast<std::uint32_t>(kind(random)) * 400);
      }
    }
    const VolumeAnalysis owners = Analyze(b.model, 3, Owners::kAlways);
    const VolumeAnalysis bits = Analyze(b.model, 3, Owners::kIfNeeded);
    ASSERT_EQ(VolumeHasDamage(b.model, owners), VolumeHasDamage(b.model, bits)) << round;
    ASSERT_EQ(DamageSummary(b.model, owners), DamageSummary(b.model, bits)) << round;
    damaged += VolumeHasDamage(b.model, owners) ? 1 : 0;
  }
  // Two ways that both answered "clean" every time would agree as well; this makes sure that
  // damage came up at all.
  EXPECT_GT(damaged, 0);
}

// Two of the kinds occur once and two more than once, so the expected line covers both singular
// and plural wording as well as the order of the parts.
TEST(DamageSummaryTest, CountsEachKindOnce) {
  ModelBuilder b;
  b.Chain({2}).File("/short", 2, 600);        // size mismatch
  b.Chain({4}).File("/other", 4, 600);        // size mismatch
  // 1024 bytes need exactly the two clusters walked before the free entry, so this chain counts as
  // broken and not as a third size mismatch.
  b.Chain({6, 7}, 0).File("/free", 6, 1024);  // broken
  b.Chain({20, 21});                          // 2 lost clusters
  b.model.walkErrors.push_back({kWholeVolume, "cannot read"});
  EXPECT_EQ(DamageSummary(b.model, Analyze(b.model, 10, Owners::kIfNeeded)),
            "damage found: 2 chains that disagree with their sizes, 1 broken or circular chain, "
            "2 lost clusters, 1 directory not listed in full");
}

// Two clean files and a clean directory, under every case's own damage.
void CleanVolume(ModelBuilder& b) {
  // Takes clusters 2, 3, 4, 7 and 8 and nodes 0 to 3, so a case that adds its own chains must stay
  // clear of them. The 1000 bytes fill two clusters, and the gap between 4 and 7 is fragmentation,
  // which is no damage.
  b.Chain({2, 3}).File("/a", 2, 1000);
  b.Chain({4, 7}).File("/frag", 4, 1024);
  b.Chain({8}).Dir("/dir", 8);
  b.File("/empty", 0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Findings, DamageTest,
    ::testing::Values(DamageCase{"CleanWithFragmentsAndAnEmptyFile", CleanVolume, false},
                      DamageCase{"BadClusterMarkedBadIsNoDamage",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   b.model.fat[30] = kBad16;
                                 },
                                 false},
                      DamageCase{"ChainShorterThanTheSize",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   // One byte over a cluster of 512 needs a second one, and the
                                   // chain has only 10.
                                   b.Chain({10}).File("/short", 10, 513);
                                 },
                                 true},
                      DamageCase{"ChainLongerThanTheSize",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   b.Chain({10, 11}).File("/long", 10, 512);
                                 },
                                 true},
                      DamageCase{"SizeWithNoClusters",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   b.File("/nothing", 0, 10);
                                 },
                                 true},
                      DamageCase{"ChainEndsOnAFreeEntry",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   // The size agrees with the two clusters, leaving the free entry
                                   // as the only finding.
                                   b.Chain({10, 11}, 0).File("/free", 10, 1024);
                                 },
                                 true},
                      DamageCase{"ChainEndsOnABadMark",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   b.Chain({10, 11}, kBad16).File("/bad", 10, 1024);
                                 },
                                 true},
                      DamageCase{"ChainLeavesTheDataClusters",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   b.Chain({10}, 500).File("/out", 10, 1024);
                                 },
                                 true},
                      DamageCase{"DirectoryWithoutAFirstCluster",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   // First cluster 0 is fine for the empty file above, but a
                                   // directory needs at least one cluster, so its chain counts as
                                   // broken.
                                   b.Dir("/nowhere", 0);
                                 },
                                 true},
                      DamageCase{"CircularChain",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   b.Chain({10, 11, 12}, 10).File("/circle", 10, 1536);
                                 },
                                 true},
                      DamageCase{"CrossLinkedFiles",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   b.Chain({10, 11, 12}).File("/one", 10, 1536);
                                   // The chain is 20, 11, 12: three clusters, as 1536 bytes need.
                                   // Both sizes agree, so only the sharing of 11 and 12 is wrong.
                                   b.Chain({20}, 11).File("/two", 20, 1536);
                                 },
                                 true},
                      DamageCase{"LostChain",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   b.Chain({20, 21});
                                 },
                                 true},
                      DamageCase{"LostCircle",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   // Each cluster is pointed to by the other, so this chain has no
                                   // head to be found from.
                                   b.Chain({20, 21}, 20);
                                 },
                                 true},
                      DamageCase{"DirectoryNotListedInFull",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   // Node 2 is /dir, the third one added. The FAT stays sound
                                   // here; the finding comes from the model's list of walk errors.
                                   b.model.walkErrors.push_back({2, "cannot read cluster 8"});
                                 },
                                 true},
                      DamageCase{
                          "RootRegionNotListed",
                          [](ModelBuilder& b) {
                            CleanVolume(b);
                            b.model.walkErrors.push_back({kRootRegion, "cannot read sector 20"});
                          },
                          true},
                      DamageCase{"FatThatDoesNotFitTheVolume",
                                 [](ModelBuilder& b) {
                                   CleanVolume(b);
                                   // Ten entries reach cluster 9 while the volume runs to 41. The
                                   // analysis of such a FAT comes back empty, so the damage cannot
                                   // be read from its lists of findings.
                                   b.model.fat.resize(10);
                                 },
                                 true}),
    [](const ::testing::TestParamInfo<DamageCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace fatextents::tool
