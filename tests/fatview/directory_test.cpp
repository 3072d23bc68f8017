// The FAT view's directory listing: chains across clusters, broken and
// circular chains, batched reads of consecutive clusters, FAT entries from
// the caller, and the FAT16 root region.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fatview/dir_entry.h"
#include "fatview/fat_lookup.h"
#include "fatview/volume.h"
#include "support/crafted_volume.h"
#include "support/image_builder.h"
#include "view_test_support.h"

namespace fatextents::fatview {
namespace {

using testing::CraftedVolume;
using testing::kAttrArchive;
using testing::kRoot;
using testing::LongNameEntries;
using testing::RawEntry;
using testing::ShortEntry;
using testing::WriteEntries;

TEST(FatViewDirectory, ALongNameSpanningTwoClustersOfAChainAssembles) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10, 40, 11});
  std::vector<RawEntry> entries;
  for (int i = 0; i < 15; ++i) {
    const std::string name = "FILE" + std::to_string(10 + i) + "  TXT";
    entries.push_back(ShortEntry(name.c_str(), kAttrArchive, 0));
  }
  // Slot 15 of cluster 10 and slot 0 of cluster 40 hold the two pieces.
  const auto pieces = LongNameEntries(u"Long File Name.txt", "LONGFI~1TXT");
  entries.insert(entries.end(), pieces.begin(), pieces.end());
  entries.push_back(ShortEntry("LONGFI~1TXT", kAttrArchive, 0));
  for (int i = 0; i < 16; ++i) {  // fills cluster 40, then the first of cluster 11
    const std::string name = "LATE" + std::to_string(10 + i) + "  TXT";
    entries.push_back(ShortEntry(name.c_str(), kAttrArchive, 0));
  }
  WriteEntries(crafted, 10, 0, entries);
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  bool ok = false;
  const std::vector<Listed> listed = ListAll(volume, 10, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(listed.size(), 32u);
  EXPECT_EQ(listed[15], (Listed{"LONGFI~1.TXT", "Long File Name.txt"}));
  EXPECT_EQ(listed[31].shortName, "LATE25.TXT") << "third cluster of the chain is read";
}

TEST(FatViewDirectory, BrokenAndCircularChainsFailWithAReason) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> chain;
    std::uint32_t end;
    std::uint32_t start;
    const char* reason;
  };
  const Case cases[] = {
      {"chain back to its start", {10, 11, 12}, 10, 10, "cluster chain loop"},
      {"chain into its own middle", {10, 11, 12}, 11, 10, "cluster chain loop"},
      {"cluster pointing at itself", {10}, 10, 10, "cluster chain loop"},
      {"free entry inside the chain", {10, 11}, 0, 10, "broken"},
      {"bad-cluster mark inside the chain", {10, 11}, 0xFFF7, 10, "broken"},
      {"next cluster beyond the volume", {10}, 4102, 10, "broken"},
      {"first cluster beyond the volume", {}, 0, 4102, "outside the data region"},
      {"first cluster 1", {}, 0, 1, "outside the data region"},
  };
  for (const Case& c : cases) {
    CraftedVolume crafted = SmallFat16();
    crafted.Chain(c.chain, c.end);
    for (std::uint32_t cluster : c.chain) {  // full clusters: no end mark stops the walk
      for (std::size_t slot = 0; slot < 16; ++slot) {
        WriteEntries(crafted, cluster, slot, {ShortEntry("FILLER  TXT", kAttrArchive, 0)});
      }
    }
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    ASSERT_TRUE(volume.Open(source, nullptr));
    bool ok = true;
    std::string error;
    const std::vector<Listed> listed = ListAll(volume, c.start, &ok, &error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(volume.lastFailure(), Failure::kCorrupt) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    if (std::string(c.reason) == "cluster chain loop") {
      EXPECT_TRUE(listed.empty()) << c.name << ": a circle is found before any entry is visited";
    }
  }
}

TEST(FatViewDirectory, UnreadableClusterIsAReadFailure) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10, 11});
  for (std::size_t slot = 0; slot < 16; ++slot) {  // a full cluster 10 leads on to 11
    WriteEntries(crafted, 10, slot, {ShortEntry("FILLER  TXT", kAttrArchive, 0)});
  }
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  source.failFrom = crafted.ClusterOffset(11) + 1;
  bool ok = true;
  std::string error;
  ListAll(volume, 10, &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(volume.lastFailure(), Failure::kRead);
}

TEST(FatViewDirectory, ABrokenLinkBehindTheEndMarkIsNeverReached) {
  CraftedVolume crafted = SmallFat16();
  crafted.SetFat(10, 0);  // free: the chain breaks right after cluster 10
  WriteEntries(crafted, 10, 0, {ShortEntry("ONLY    TXT", kAttrArchive, 0)});
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  bool ok = false;
  EXPECT_EQ(ListAll(volume, 10, &ok), (std::vector<Listed>{{"ONLY.TXT", ""}}));
  EXPECT_TRUE(ok);
}

// Consecutive clusters of a directory come in one read; when that read
// fails, the clusters are read one by one, so that an unreadable cluster
// behind the end of the entries fails nothing, as before.
TEST(FatViewDirectory, ConsecutiveClustersAreReadTogether) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10, 11, 12, 20});
  // Cluster 10 full, 4 entries in 11, then the end.
  const std::vector<testing::RawEntry> entries(20, ShortEntry("FILLER  TXT", kAttrArchive, 0));
  WriteEntries(crafted, 10, 0, entries);
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  source.reads.clear();
  bool ok = false;
  EXPECT_EQ(ListAll(volume, 10, &ok).size(), 20u);
  EXPECT_TRUE(ok);
  std::vector<std::pair<std::uint64_t, std::size_t>> clusterReads;
  for (const RecordingSource::Read& r : source.reads) {
    if (r.offset >= crafted.ClusterOffset(2)) {
      clusterReads.emplace_back(r.offset, r.length);
    }
  }
  EXPECT_EQ(clusterReads, (std::vector<std::pair<std::uint64_t, std::size_t>>{
                              {crafted.ClusterOffset(10), 3 * crafted.ClusterBytes()}}));

  source.failFrom = crafted.ClusterOffset(12) + 1;  // 12 and 20 cannot be read
  EXPECT_EQ(ListAll(volume, 10, &ok).size(), 20u);
  EXPECT_TRUE(ok);
}

// A listing bounded to the first clusters of its chain reads those and ends
// there as if the chain did: no read past them, and a circle or a break
// beyond them is not looked at.
TEST(FatViewDirectory, AListingBoundToItsFirstClustersEndsThere) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10, 11, 12, 30, 31}, 11);  // consecutive, a jump, then back into itself
  const std::vector<testing::RawEntry> entries(5 * 16, ShortEntry("FILLER  TXT", kAttrArchive, 0));
  WriteEntries(crafted, 10, 0, entries);
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  for (const std::uint64_t clusters : {1u, 2u, 4u}) {
    source.reads.clear();
    ListingOptions options;
    options.maxClusters = clusters;
    std::size_t visited = 0;
    std::string error;
    EXPECT_TRUE(volume.ListDirectory(
        10,
        [&](const DirEntry&) {
          ++visited;
          return true;
        },
        &error, options))
        << clusters << ": " << error;
    EXPECT_EQ(visited, clusters * 16);
    std::uint64_t readUpTo = 0;
    for (const RecordingSource::Read& r : source.reads) {
      if (r.offset >= crafted.ClusterOffset(2)) {
        readUpTo = std::max(readUpTo, r.offset + r.length);
      }
    }
    const std::uint32_t last = clusters == 4 ? 30 : 9 + static_cast<std::uint32_t>(clusters);
    EXPECT_EQ(readUpTo, crafted.ClusterOffset(last + 1)) << clusters;
  }
  bool ok = true;
  ListAll(volume, 10, &ok);
  EXPECT_FALSE(ok) << "unbound, the circle fails the listing";
}

// FAT entries from the caller are taken before the volume's: the chain they
// give is followed, and no FAT sector is read.
TEST(FatViewDirectory, ChainsFollowTheCallersFatEntries) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10});  // on the volume: 10 alone
  // Cluster 10 full, one entry in 30.
  const std::vector<testing::RawEntry> entries(17, ShortEntry("FILLER  TXT", kAttrArchive, 0));
  crafted.Chain({10, 30});
  WriteEntries(crafted, 10, 0, entries);
  crafted.Chain({10});
  class Entries final : public FatEntries {
   public:
    bool Entry(std::uint32_t cluster, std::uint32_t* value) override {
      *value = cluster == 10 ? 30u : 0xFFFFu;
      return cluster == 10 || cluster == 30;
    }
  } given;
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  volume.UseFatEntries(&given);
  source.reads.clear();
  bool ok = false;
  EXPECT_EQ(ListAll(volume, 10, &ok).size(), 17u);
  EXPECT_TRUE(ok);
  for (const RecordingSource::Read& r : source.reads) {
    EXPECT_GE(r.offset, crafted.ClusterOffset(2)) << "a FAT read at " << r.offset;
  }
  volume.UseFatEntries(nullptr);
  EXPECT_EQ(ListAll(volume, 10, &ok).size(), 16u);  // the volume's own chain again
}

// A live volume may change between the chain check and the listing: a chain
// that ends when it is checked and runs in a circle once the listing has
// started fails the listing within a few rounds of the circle.
TEST(FatViewDirectory, AChainThatTurnsCircularUnderTheListingStopsIt) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10, 11});
  // Two full clusters: no end mark stops the walk.
  const std::vector<testing::RawEntry> entries(32, ShortEntry("FILLER  TXT", kAttrArchive, 0));
  WriteEntries(crafted, 10, 0, entries);
  class Changing final : public FatEntries {
   public:
    bool Entry(std::uint32_t cluster, std::uint32_t* value) override {
      *value = circular ? 11u - cluster / 11 : (cluster == 10 ? 11u : 0xFFFFu);
      return cluster == 10 || cluster == 11;
    }
    bool circular = false;  // 10 -> 11 -> 10 once set, 10 -> 11 -> end before
  } fat;
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  volume.UseFatEntries(&fat);
  std::size_t visits = 0;
  std::string error;
  const bool listed = volume.ListDirectory(
      10,
      [&](const DirEntry&) {
        fat.circular = true;
        return ++visits <= 1000;  // a listing that went round would stop here
      },
      &error);
  EXPECT_FALSE(listed);
  EXPECT_EQ(volume.lastFailure(), Failure::kCorrupt);
  EXPECT_NE(error.find("cluster chain loop"), std::string::npos) << error;
  EXPECT_GE(visits, 32u);
  EXPECT_LE(visits, 1000u) << "the listing did not stop by itself";
}

TEST(FatViewDirectory, VisitReturningFalseStopsTheWalk) {
  CraftedVolume crafted = SmallFat16();
  WriteEntries(
      crafted, kRoot, 0,
      {ShortEntry("ONE        ", kAttrArchive, 0), ShortEntry("TWO        ", kAttrArchive, 0)});
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  int visits = 0;
  EXPECT_TRUE(volume.ListDirectory(
      0, [&](const DirEntry&) { return ++visits, false; }, nullptr));
  EXPECT_EQ(visits, 1);
}

TEST(FatViewDirectory, RootRegionEndsAtItsEntryCountInsideAPartialSector) {
  // 20 root entries: the second sector of the region is partly beyond them.
  CraftedVolume crafted = CraftedVolume::Fat16({.clusters = 4100, .rootEntries = 20});
  std::vector<RawEntry> entries;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "ROOT" + std::to_string(10 + i) + "  TXT";
    entries.push_back(ShortEntry(name.c_str(), kAttrArchive, 0));
  }
  WriteEntries(crafted, kRoot, 0, entries);
  // What follows the 20th entry in that sector is not directory.
  std::uint8_t* after = crafted.EntrySlot(kRoot, 19) + 32;
  const RawEntry stray = ShortEntry("STRAY   TXT", kAttrArchive, 0);
  std::copy(stray.begin(), stray.end(), after);
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  bool ok = false;
  const std::vector<Listed> listed = ListAll(volume, 0, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(listed.size(), 20u);
  EXPECT_EQ(listed.back().shortName, "ROOT29.TXT");
}

}  // namespace
}  // namespace fatextents::fatview
