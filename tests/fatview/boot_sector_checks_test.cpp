// The FAT view's boot sector checks and the FAT type by cluster count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fatview/byte_source.h"
#include "fatview/geometry.h"
#include "fatview/volume.h"
#include "support/crafted_volume.h"

namespace fatextents::fatview {
namespace {

using testing::CraftedVolume;

TEST(FatViewOpen, FatTypeFollowsTheLayoutAndTheClusterCountNotTheFormatterLabel) {
  // The BPB's size is cut to the count of each case, whatever type text the
  // crafted volume has: 4,084 clusters in the FAT12/16 layout are FAT12; the
  // FAT32 layout (BPB_FATSz16 0) is FAT32 at any count, as fsck.fat reads it.
  struct Case {
    const char* name;
    std::uint32_t clusters;
    bool fat32Layout;
    FatType expected;
  };
  const Case cases[] = {
      {"4084 clusters is FAT12", 4084, false, FatType::kFat12},
      {"4085 clusters is FAT16", 4085, false, FatType::kFat16},
      {"65524 clusters in the FAT32 layout is FAT32", 65524, true, FatType::kFat32},
      {"65525 clusters is FAT32", 65525, true, FatType::kFat32},
  };
  for (const Case& c : cases) {
    CraftedVolume crafted = c.fat32Layout ? CraftedVolume::Fat32({.clusters = c.clusters})
                                          : CraftedVolume::Fat16({.clusters = c.clusters});
    const std::uint32_t total = crafted.firstDataSector + c.clusters;  // one-sector clusters
    std::uint8_t* bs = crafted.BootSector();
    if ((bs[19] | bs[20]) != 0) {
      testing::StoreLe16(bs + 19, static_cast<std::uint16_t>(total));  // BPB_TotSec16
    } else {
      testing::StoreLe32(bs + 32, total);  // BPB_TotSec32
    }
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    std::string error;
    ASSERT_TRUE(volume.Open(source, &error)) << c.name << ": " << error;
    EXPECT_EQ(volume.geometry().type, c.expected) << c.name;
    EXPECT_EQ(volume.geometry().clusterCount, c.clusters) << c.name;
    EXPECT_EQ(volume.geometry().firstDataSector, crafted.firstDataSector) << c.name;
  }
}

// FAT32 has no root region: a BPB_RootEntCnt that is not 0 moves neither its
// data nor its root chain. The type is still taken from the count with the
// root region's sectors off, so a FAT16 volume with a large root region near
// the top of FAT16's range keeps its region and its type.
TEST(FatViewOpen, Fat32HasNoRootRegionWhateverBpbRootEntCntSays) {
  struct Case {
    const char* name;
    bool fat32Layout;
    std::uint32_t clusters;
    std::uint16_t rootEntries;  // written into BPB_RootEntCnt
    FatType expected;
  };
  const Case cases[] = {
      {"FAT32 with 512 root entries", true, 65600, 512, FatType::kFat32},
      {"FAT32 with 65535 root entries", true, 70000, 65535, FatType::kFat32},
      {"FAT16 with 4096 root entries and 65500 clusters", false, 65500, 4096, FatType::kFat16},
  };
  for (const Case& c : cases) {
    CraftedVolume crafted =
        c.fat32Layout
            ? CraftedVolume::Fat32({.clusters = c.clusters})
            : CraftedVolume::Fat16({.clusters = c.clusters, .rootEntries = c.rootEntries});
    crafted.AddEntry(testing::kRoot, "FOUND   TXT", testing::kAttrArchive, 0);
    testing::StoreLe16(crafted.bytes.data() + 17, c.rootEntries);  // BPB_RootEntCnt
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    std::string error;
    ASSERT_TRUE(volume.Open(source, &error)) << c.name << ": " << error;
    const Geometry& g = volume.geometry();
    EXPECT_EQ(g.type, c.expected) << c.name;
    EXPECT_EQ(g.clusterCount, c.clusters) << c.name;
    EXPECT_EQ(g.firstDataSector, crafted.firstDataSector) << c.name;
    EXPECT_EQ(g.rootDirSectors, c.fat32Layout ? 0u : crafted.rootSectors) << c.name;
    std::vector<std::string> names;
    ASSERT_TRUE(volume.ListDirectory(
        0,
        [&](const DirEntry& e) {
          names.push_back(e.shortName);
          return true;
        },
        &error))
        << c.name << ": " << error;
    EXPECT_EQ(names, std::vector<std::string>{"FOUND.TXT"}) << c.name;
  }
}

TEST(FatViewOpen, RefusesBootSectorsWithoutAUsableBpb) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"bytes per sector 0", 11, {0, 0}},
      {"bytes per sector 384 is no power of two", 11, {0x80, 0x01}},
      {"bytes per sector 8192 too large", 11, {0x00, 0x20}},
      {"sectors per cluster 3", 13, {3}},
      {"sectors per cluster 0", 13, {0}},
      {"cluster of 128 KiB", 13, {0x80}},  // 128 sectors of 1024 bytes
      {"no reserved sector", 14, {0, 0}},
      {"no FAT", 16, {0}},
      {"FAT size 0", 22, {0, 0}},
      {"FATs fill the volume", 19, {0x10, 0x00}},
      {"FAT32 root cluster outside the data region", 44, {0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case& c : cases) {
    const bool fat32Case = c.offset == 44;
    CraftedVolume crafted = fat32Case
                                ? CraftedVolume::Fat32({.clusters = 65600})
                                : CraftedVolume::Fat16({.clusters = 4100, .bytesPerSector = 1024});
    std::copy(c.bytes.begin(), c.bytes.end(), crafted.bytes.data() + c.offset);
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    std::string error;
    EXPECT_FALSE(volume.Open(source, &error)) << c.name;
    EXPECT_EQ(volume.lastFailure(), Failure::kFormat) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(FatViewOpen, AShortOrUnreadableSourceIsAReadFailure) {
  const std::vector<std::uint8_t> bytes(300, 0);
  MemoryByteSource source(bytes.data(), bytes.size());
  Volume volume;
  std::string error;
  EXPECT_FALSE(volume.Open(source, &error));
  EXPECT_EQ(volume.lastFailure(), Failure::kRead);
}

}  // namespace
}  // namespace fatextents::fatview
