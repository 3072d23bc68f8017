// The FAT view's FAT lookups: entries of every width, the FAT blocks kept, entries held by the
// caller, and chains of real images against mshowfat.
#include "fatview/fat_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bytesource/fd_byte_source.h"
#include "fatview/dir_entry.h"
#include "fatview/volume.h"
#include "support/crafted_volume.h"
#include "support/held_fat.h"
#include "support/image_builder.h"
#include "support/mtools_image.h"
#include "view_test_support.h"

namespace fatextents::fatview {
namespace {

using testing::CraftedVolume;
using testing::HeldFat;

// The FAT is read a page at a time: entries of one block cost one read; a
// chain that goes back and forth between two blocks reads each of them
// once; a volume opened again reads them again; the last block ends with
// the FAT.
TEST(FatViewFat, EachFatBlockIsReadOnceUntilTheVolumeIsOpenedAgain) {
  CraftedVolume crafted = SmallFat16();  // 4100 clusters: 17 FAT sectors
  // 5, 300 in the first block (sectors 0 to 7), 2100 in the second, 4097 in
  // the third, which holds only the FAT's last sector.
  crafted.Chain({5, 300, 2100, 6, 2101, 4097, 7, 2102});
  RecordingSource source(crafted.bytes);
  Volume volume;
  for (int opening = 0; opening < 2; ++opening) {
    ASSERT_TRUE(volume.Open(source, nullptr));
    source.reads.clear();
    std::uint32_t cluster = 5;
    std::vector<std::uint32_t> chain;
    while (cluster < 0xFFF8u) {
      chain.push_back(cluster);
      ASSERT_TRUE(volume.NextCluster(cluster, &cluster));
    }
    EXPECT_EQ(chain, (std::vector<std::uint32_t>{5, 300, 2100, 6, 2101, 4097, 7, 2102}));
    ASSERT_EQ(source.reads.size(), 3u) << opening;
    EXPECT_EQ(source.reads[0].offset, 512u * crafted.fatStartSector);
    EXPECT_EQ(source.reads[0].length, 4096u);
    EXPECT_EQ(source.reads[1].offset, 512u * (crafted.fatStartSector + 8));
    EXPECT_EQ(source.reads[1].length, 4096u);
    EXPECT_EQ(source.reads[2].offset, 512u * (crafted.fatStartSector + 16));
    EXPECT_EQ(source.reads[2].length, 512u);
  }
}

// A block that cannot be read whole (the image cut short inside it) gives
// way to the sector that holds the entry.
TEST(FatViewFat, ABlockCutShortFallsBackToTheEntrysSector) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({5, 6});
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  source.failFrom = 512u * (crafted.fatStartSector + 3);
  std::uint32_t next = 0;
  ASSERT_TRUE(volume.NextCluster(5, &next));
  EXPECT_EQ(next, 6u);
  EXPECT_FALSE(volume.NextCluster(3 * 256 + 1, &next)) << "its sector lies past the cut";
  EXPECT_EQ(volume.lastFailure(), Failure::kRead);
}

TEST(FatViewFat, EntriesBeyondTheFatAreRefusedNotRead) {
  CraftedVolume crafted = SmallFat16();
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  HeldFat held;
  for (const bool loaded : {false, true}) {
    if (loaded) {
      ASSERT_TRUE(held.Load(source, volume.geometry()));
      volume.UseFatEntries(&held);
    }
    source.reads.clear();
    std::uint32_t next = 12345;
    EXPECT_FALSE(volume.NextCluster(crafted.sectorsPerFat * 256, &next)) << loaded;
    EXPECT_FALSE(volume.NextCluster(0xFFFFFFFFu, &next)) << loaded;
    EXPECT_EQ(next, 12345u);
    EXPECT_EQ(volume.lastFailure(), Failure::kCorrupt);
    EXPECT_TRUE(source.reads.empty());
  }
}

TEST(FatViewFat, AFailedFatSectorReadIsReportedAndNotCached) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({5, 6});
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  source.failFrom = 0;
  std::uint32_t next = 0;
  EXPECT_FALSE(volume.NextCluster(5, &next));
  EXPECT_EQ(volume.lastFailure(), Failure::kRead);
  source.failFrom = UINT64_MAX;
  ASSERT_TRUE(volume.NextCluster(5, &next));
  EXPECT_EQ(next, 6u);
}

// The entries given in place are those NextCluster gives, from the asked
// one to the end of its FAT sector, on FAT16 and FAT32; none on FAT12 (an
// entry may straddle a sector), none while the caller's entries are in use,
// none past the FAT, and a failed read fails them as it fails NextCluster.
TEST(FatViewFat, EntriesInPlaceAreNextClustersToTheSectorsEnd) {
  for (const bool fat32 : {false, true}) {
    testing::CraftedGeometry geometry;
    geometry.clusters = fat32 ? testing::kFewestFat32Clusters : 4100;
    geometry.clustersHeld = 2;
    CraftedVolume crafted = fat32 ? CraftedVolume::Fat32(geometry) : CraftedVolume::Fat16(geometry);
    crafted.Chain({5, 6, 300, 7, 2100});
    crafted.SetFat(9, 0xFFF7u);
    RecordingSource source(crafted.bytes);
    Volume volume;
    ASSERT_TRUE(volume.Open(source, nullptr));
    const std::uint32_t perSector = fat32 ? 128 : 256;
    for (const std::uint32_t cluster : {0u, 5u, 127u, 128u, 255u, 300u, 2100u}) {
      const std::uint8_t* bytes = nullptr;
      std::uint32_t count = 0;
      ASSERT_TRUE(volume.FatEntriesAt(cluster, &bytes, &count)) << fat32 << " " << cluster;
      EXPECT_EQ(count, perSector - cluster % perSector) << fat32 << " " << cluster;
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint8_t* at = bytes + std::size_t{k} * (fat32 ? 4 : 2);
        const std::uint32_t inPlace =
            fat32 ? (at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24) &
                        0x0FFFFFFFu
                  : static_cast<std::uint32_t>(at[0] | at[1] << 8);
        std::uint32_t next = 0;
        ASSERT_TRUE(volume.NextCluster(cluster + k, &next));
        ASSERT_EQ(inPlace, next) << fat32 << " " << cluster + k;
        if (k + 1 < count) {
          // NextCluster may have moved what the view keeps: ask again.
          ASSERT_TRUE(volume.FatEntriesAt(cluster, &bytes, &count));
        }
      }
    }
    const std::uint8_t* bytes = nullptr;
    std::uint32_t count = 7;
    EXPECT_FALSE(volume.FatEntriesAt(crafted.sectorsPerFat * perSector, &bytes, &count));
    EXPECT_EQ(volume.lastFailure(), Failure::kCorrupt);
    Volume unread;
    ASSERT_TRUE(unread.Open(source, nullptr));
    source.failFrom = std::uint64_t{512} * crafted.fatStartSector;
    EXPECT_FALSE(unread.FatEntriesAt(5, &bytes, &count));
    EXPECT_EQ(unread.lastFailure(), Failure::kRead);
    source.failFrom = UINT64_MAX;
    HeldFat held;
    ASSERT_TRUE(held.Load(source, volume.geometry()));
    volume.UseFatEntries(&held);
    EXPECT_FALSE(volume.FatEntriesAt(5, &bytes, &count)) << "the caller's entries come first";
  }
}

// Every file's and directory's chain, walked with NextCluster from the FAT
// sectors and from a FAT that the caller holds, equals what mshowfat reports:
// FAT12 with entries that straddle sectors, FAT16 and FAT32.
TEST(FatViewFat, ChainsOfRealImagesEqualMshowfat) {
  const testing::MtoolsOptions images[] = {
      {.fatBits = 12, .sizeKiB = 1440},
      {.fatBits = 16, .sizeKiB = 8192},
      {.fatBits = 32, .sizeKiB = 40000},
  };
  for (const testing::MtoolsOptions& options : images) {
    SCOPED_TRACE("FAT" + std::to_string(options.fatBits));
    testing::MtoolsImage image(options);
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_TRUE(image.Mkdir("/dir"));
    // Small files, every other one deleted, then large ones into the gaps.
    for (int i = 0; i < 24; ++i) {
      ASSERT_TRUE(image.Write("/dir/small" + std::to_string(i), std::string(1500, 'a')));
    }
    for (int i = 0; i < 24; i += 2) {
      ASSERT_TRUE(image.Delete("/dir/small" + std::to_string(i)));
    }
    ASSERT_TRUE(image.Write("/big one.bin", std::string(300000, 'b')));
    ASSERT_TRUE(image.Write("/empty", ""));

    std::vector<testing::MtoolsEntry> tree;
    ASSERT_TRUE(image.ListTree(&tree));
    ASSERT_EQ(tree.size(), 15u);
    const int fd = image.OpenReadOnly();
    ASSERT_GE(fd, 0);
    bytesource::FdByteSource source(fd);
    for (const bool loaded : {false, true}) {
      Volume volume;
      HeldFat held;
      ASSERT_TRUE(volume.Open(source, nullptr));
      EXPECT_EQ(volume.geometry().type, options.fatBits == 12   ? FatType::kFat12
                                        : options.fatBits == 16 ? FatType::kFat16
                                                                : FatType::kFat32);
      if (loaded) {
        ASSERT_TRUE(held.Load(source, volume.geometry()));
        volume.UseFatEntries(&held);
      }
      // The first clusters, from the directory listing.
      std::map<std::string, std::uint32_t> first;
      std::vector<std::pair<std::string, std::uint32_t>> dirs = {{"", 0}};
      for (std::size_t d = 0; d < dirs.size(); ++d) {
        const auto [dirPath, dirCluster] = dirs[d];
        ASSERT_TRUE(volume.ListDirectory(
            dirCluster,
            [&, dirPath = dirPath](const DirEntry& e) {
              if (e.IsDotEntry() || (e.IsVolumeLabel() && !e.IsDirectory())) return true;
              const std::string path =
                  dirPath + "/" + (e.longName.empty() ? e.CaseFlaggedShortName() : e.longName);
              first[path] = e.firstCluster;
              if (e.IsDirectory()) dirs.emplace_back(path, e.firstCluster);
              return true;
            },
            nullptr));
      }
      for (const testing::MtoolsEntry& entry : tree) {
        ASSERT_EQ(first.count(entry.longPath), 1u) << entry.longPath;
        std::vector<testing::MtoolsRun> expected;
        ASSERT_TRUE(image.ShowFat(entry.longPath, &expected)) << image.error();
        std::vector<testing::MtoolsRun> runs;
        std::uint32_t cluster = first[entry.longPath];
        for (std::uint32_t steps = 0; volume.geometry().IsValidCluster(cluster); ++steps) {
          ASSERT_LT(steps, volume.geometry().clusterCount);
          if (!runs.empty() && runs.back().start + runs.back().count == cluster) {
            ++runs.back().count;
          } else {
            runs.push_back({cluster, 1});
          }
          ASSERT_TRUE(volume.NextCluster(cluster, &cluster));
        }
        EXPECT_EQ(runs, expected) << entry.longPath << (loaded ? " (FAT loaded)" : "");
      }
    }
    ::close(fd);
  }
}
}  // namespace
}  // namespace fatextents::fatview
