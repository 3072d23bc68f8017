// The FAT view on FAT12 volumes that mkfs.fat and mtools made: the geometry
// of the floppy formats and of the largest FAT12 volume, every listing and
// chain against mdir and mshowfat (entries that straddle FAT sectors
// included), the end and bad marks, and a FAT that ends inside an entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fatview/byte_source.h"
#include "fatview/volume.h"
#include "platform/posix/fd_byte_source.h"
#include "support/mtools_image.h"

namespace fatextents::fatview {
namespace {

using testing::MtoolsEntry;
using testing::MtoolsImage;
using testing::MtoolsRun;

std::vector<MtoolsRun> ChainRuns(Volume& volume, std::uint32_t first) {
  std::vector<MtoolsRun> runs;
  std::uint32_t cluster = first;
  for (std::uint32_t steps = 0; volume.geometry().IsValidCluster(cluster); ++steps) {
    if (steps > volume.geometry().clusterCount) {
      ADD_FAILURE() << "chain from " << first << " loops";
      break;
    }
    if (!runs.empty() && runs.back().start + runs.back().count == cluster) {
      ++runs.back().count;
    } else {
      runs.push_back({cluster, 1});
    }
    if (!volume.NextCluster(cluster, &cluster)) {
      ADD_FAILURE() << "entry of " << cluster << " unreadable";
      break;
    }
  }
  return runs;
}

// Every file and directory as the view lists it, by long path, with its
// first cluster.
std::map<std::string, std::uint32_t> ListTree(Volume& volume) {
  std::map<std::string, std::uint32_t> first;
  std::vector<std::pair<std::string, std::uint32_t>> dirs = {{"", 0}};
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    const auto [dirPath, dirCluster] = dirs[d];
    std::string error;
    EXPECT_TRUE(volume.ListDirectory(
        dirCluster,
        [&, dirPath = dirPath](const DirEntry& e) {
          if (e.IsDotEntry() || (e.IsVolumeLabel() && !e.IsDirectory())) return true;
          const std::string path =
              dirPath + "/" + (e.longName.empty() ? e.CaseFlaggedShortName() : e.longName);
          first[path] = e.firstCluster;
          if (e.IsDirectory()) dirs.emplace_back(path, e.firstCluster);
          return true;
        },
        &error))
        << error;
  }
  return first;
}

// The view's listing equals mdir's, and every chain mshowfat's.
void CheckAgainstMtools(MtoolsImage& image, Volume& volume) {
  std::vector<MtoolsEntry> tree;
  ASSERT_TRUE(image.ListTree(&tree)) << image.error();
  std::map<std::string, std::uint32_t> first = ListTree(volume);
  EXPECT_EQ(first.size(), tree.size());
  for (const MtoolsEntry& entry : tree) {
    ASSERT_EQ(first.count(entry.longPath), 1u) << entry.longPath;
    std::vector<MtoolsRun> expected;
    ASSERT_TRUE(image.ShowFat(entry.longPath, &expected)) << image.error();
    EXPECT_EQ(ChainRuns(volume, first[entry.longPath]), expected) << entry.longPath;
  }
}

TEST(FatViewFat12, GeometryListingAndChainsOfMkfsFatVolumes) {
  struct Case {
    const char* name;
    testing::MtoolsOptions options;
    Geometry expected;        // the fields compared below
    std::uint64_t fileBytes;  // one file that nearly fills the volume
  };
  const Case cases[] = {
      {"1.44 MB floppy",
       {.fatBits = 12, .sizeKiB = 1440, .sectorsPerCluster = 1, .rootEntries = 224},
       {.bytesPerSector = 512,
        .sectorsPerCluster = 1,
        .reservedSectors = 1,
        .numFats = 2,
        .sectorsPerFat = 9,
        .rootEntryCount = 224,
        .rootDirSector = 19,
        .rootDirSectors = 14,
        .firstDataSector = 33,
        .totalSectors = 2880,
        .clusterCount = 2847},
       2840 * 512},
      {"720 KB floppy",
       {.fatBits = 12, .sizeKiB = 720, .sectorsPerCluster = 2, .rootEntries = 112},
       {.bytesPerSector = 512,
        .sectorsPerCluster = 2,
        .reservedSectors = 1,
        .numFats = 2,
        .sectorsPerFat = 3,
        .rootEntryCount = 112,
        .rootDirSector = 7,
        .rootDirSectors = 7,
        .firstDataSector = 14,
        .totalSectors = 1440,
        .clusterCount = 713},
       705 * 1024},
      {"4,084 clusters, the most FAT12 has",
       {.fatBits = 12, .sizeKiB = 2064, .sectorsPerCluster = 1, .rootEntries = 304},
       {.bytesPerSector = 512,
        .sectorsPerCluster = 1,
        .reservedSectors = 1,
        .numFats = 2,
        .sectorsPerFat = 12,
        .rootEntryCount = 304,
        .rootDirSector = 25,
        .rootDirSectors = 19,
        .firstDataSector = 44,
        .totalSectors = 4128,
        .clusterCount = 4084},
       4078 * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MtoolsImage image(c.options);
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_TRUE(image.Mkdir("/dir"));
    ASSERT_TRUE(image.Write("/dir/a.txt", std::string(700, 'a')));
    ASSERT_TRUE(image.Write("/gap.bin", std::string(1500, 'g')));
    ASSERT_TRUE(image.Write("/dir/b.txt", std::string(1, 'b')));
    ASSERT_TRUE(image.Delete("/gap.bin"));
    // Through the gap, then on to the volume's last clusters.
    ASSERT_TRUE(image.Write("/big.bin", std::string(c.fileBytes, 'B')));
    ASSERT_TRUE(image.Write("/empty", ""));
    const int fd = image.OpenReadOnly();
    ASSERT_GE(fd, 0);
    FdByteSource source(fd);
    Volume volume;
    std::string error;
    ASSERT_TRUE(volume.Open(source, &error)) << error;
    const Geometry& g = volume.geometry();
    EXPECT_EQ(g.type, FatType::kFat12);
    EXPECT_EQ(g.bytesPerSector, c.expected.bytesPerSector);
    EXPECT_EQ(g.sectorsPerCluster, c.expected.sectorsPerCluster);
    EXPECT_EQ(g.reservedSectors, c.expected.reservedSectors);
    EXPECT_EQ(g.numFats, c.expected.numFats);
    EXPECT_EQ(g.sectorsPerFat, c.expected.sectorsPerFat);
    EXPECT_EQ(g.rootEntryCount, c.expected.rootEntryCount);
    EXPECT_EQ(g.rootDirSector, c.expected.rootDirSector);
    EXPECT_EQ(g.rootDirSectors, c.expected.rootDirSectors);
    EXPECT_EQ(g.firstDataSector, c.expected.firstDataSector);
    EXPECT_EQ(g.totalSectors, c.expected.totalSectors);
    EXPECT_EQ(g.clusterCount, c.expected.clusterCount);
    CheckAgainstMtools(image, volume);
    // The big file reaches one of the last clusters, whose entries lie at
    // the FAT's end.
    std::vector<MtoolsRun> big;
    ASSERT_TRUE(image.ShowFat("/big.bin", &big));
    ASSERT_FALSE(big.empty());
    EXPECT_GE(big.back().start + big.back().count - 1, g.MaxCluster() - 8);
    ::close(fd);
  }
}

// Entry 341 (odd) lies in bytes 511 and 512 of the FAT, entry 682 (even) in
// bytes 1023 and 1024: both straddle a sector, and here both jump.
TEST(FatViewFat12, EntriesAcrossSectorBoundariesJumpAsMshowfatSays) {
  MtoolsImage image({.fatBits = 12, .sizeKiB = 1440, .sectorsPerCluster = 1, .rootEntries = 224});
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.Write("/a", std::string(339 * 512, 'a')));  // 2-340
  ASSERT_TRUE(image.Write("/b", std::string(512, 'b')));        // 341
  ASSERT_TRUE(image.Write("/c", std::string(512, 'c')));        // 342
  ASSERT_TRUE(image.Delete("/b"));
  ASSERT_TRUE(image.Write("/d", std::string(3 * 512, 'd')));    // 341, 343-344
  ASSERT_TRUE(image.Write("/e", std::string(337 * 512, 'e')));  // 345-681
  ASSERT_TRUE(image.Write("/f", std::string(512, 'f')));        // 682
  ASSERT_TRUE(image.Write("/g", std::string(512, 'g')));        // 683
  ASSERT_TRUE(image.Delete("/f"));
  ASSERT_TRUE(image.Write("/h", std::string(2 * 512, 'h')));  // 682, 684
  const int fd = image.OpenReadOnly();
  ASSERT_GE(fd, 0);
  FdByteSource source(fd);
  Volume volume;
  std::string error;
  ASSERT_TRUE(volume.Open(source, &error)) << error;
  std::map<std::string, std::uint32_t> first = ListTree(volume);
  EXPECT_EQ(ChainRuns(volume, first["/d"]), (std::vector<MtoolsRun>{{341, 1}, {343, 2}}));
  EXPECT_EQ(ChainRuns(volume, first["/h"]), (std::vector<MtoolsRun>{{682, 1}, {684, 1}}));
  CheckAgainstMtools(image, volume);
  ::close(fd);
}

// Writes a 12-bit entry into both FATs of the image file.
void PatchFat12(const MtoolsImage& image, const Geometry& g, std::uint32_t cluster,
                std::uint32_t value) {
  const int fd = ::open(image.path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (std::uint32_t fat = 0; fat < g.numFats; ++fat) {
    const off_t at = static_cast<off_t>((g.reservedSectors + fat * g.sectorsPerFat) *
                                        std::uint64_t{g.bytesPerSector}) +
                     cluster + cluster / 2;
    std::uint8_t pair[2];
    ASSERT_EQ(::pread(fd, pair, 2, at), 2);
    std::uint16_t word = static_cast<std::uint16_t>(pair[0] | (pair[1] << 8));
    if ((cluster & 1u) != 0) {
      word = static_cast<std::uint16_t>((word & 0x000F) | (value << 4));
    } else {
      word = static_cast<std::uint16_t>((word & 0xF000) | (value & 0x0FFF));
    }
    pair[0] = static_cast<std::uint8_t>(word);
    pair[1] = static_cast<std::uint8_t>(word >> 8);
    ASSERT_EQ(::pwrite(fd, pair, 2, at), 2);
  }
  ::close(fd);
}

// 0xFF8-0xFFF end a chain, 0xFF7 marks a bad cluster, 0xFF0-0xFF6 are
// reserved: the view ends the chain where mshowfat does, on odd and even
// entries.
TEST(FatViewFat12, EndAndBadMarks) {
  struct Case {
    std::uint32_t value;
    FatEntryKind kind;
  };
  const Case cases[] = {
      {0xFF8, FatEntryKind::kEnd},        {0xFFB, FatEntryKind::kEnd},
      {0xFFE, FatEntryKind::kEnd},        {0xFFF, FatEntryKind::kEnd},
      {0xFF7, FatEntryKind::kBad},        {0xFF6, FatEntryKind::kOutOfRange},
      {0xFF0, FatEntryKind::kOutOfRange},
  };
  for (const std::uint32_t patched : {3u, 4u}) {  // an odd entry, an even one
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(patched) + " = " + std::to_string(c.value));
      MtoolsImage image(
          {.fatBits = 12, .sizeKiB = 1440, .sectorsPerCluster = 1, .rootEntries = 224});
      ASSERT_TRUE(image.ok()) << image.error();
      ASSERT_TRUE(image.Write("/x", std::string(6 * 512, 'x')));  // 2-7
      Geometry g;
      {
        const int fd = image.OpenReadOnly();
        FdByteSource source(fd);
        Volume volume;
        ASSERT_TRUE(volume.Open(source, nullptr));
        g = volume.geometry();
        ::close(fd);
      }
      PatchFat12(image, g, patched, c.value);
      const int fd = image.OpenReadOnly();
      FdByteSource source(fd);
      Volume volume;
      ASSERT_TRUE(volume.Open(source, nullptr));
      std::uint32_t next = 0;
      ASSERT_TRUE(volume.NextCluster(patched, &next));
      EXPECT_EQ(next, c.value);
      EXPECT_EQ(g.Format().Classify(next, g.clusterCount), c.kind);
      // Its neighbour in the same three bytes is untouched.
      const std::uint32_t neighbour = (patched & 1u) != 0 ? patched - 1 : patched + 1;
      ASSERT_TRUE(volume.NextCluster(neighbour, &next));
      EXPECT_EQ(next, neighbour + 1);
      if (c.kind == FatEntryKind::kEnd) {
        std::vector<MtoolsRun> expected;
        ASSERT_TRUE(image.ShowFat("/x", &expected)) << image.error();
        EXPECT_EQ(expected, (std::vector<MtoolsRun>{{2, patched - 1}}));
        EXPECT_EQ(ChainRuns(volume, 2), expected);
      }
      ::close(fd);
    }
  }
}

// A FAT of one sector holds entries 0-340 whole and half of entry 341. A
// BPB that counts more clusters than that: the half entry is no entry (the
// byte after the FAT is not read as its top), and the whole ones read.
TEST(FatViewFat12, FatThatEndsInHalfAnEntry) {
  std::vector<std::uint8_t> bytes(512 * 403, 0);
  std::uint8_t* b = bytes.data();
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  b[11] = 0x00;  // BPB_BytsPerSec 512
  b[12] = 0x02;
  b[13] = 1;           // BPB_SecPerClus
  b[14] = 1;           // BPB_RsvdSecCnt
  b[16] = 1;           // BPB_NumFATs
  b[17] = 16;          // BPB_RootEntCnt: one sector
  b[19] = 403 & 0xFF;  // BPB_TotSec16: 1 + 1 + 1 + 400
  b[20] = 403 >> 8;
  b[21] = 0xF8;
  b[22] = 1;  // BPB_FATSz16
  b[510] = 0x55;
  b[511] = 0xAA;
  std::uint8_t* fat = b + 512;
  fat[0] = 0xF8;
  fat[1] = 0xFF;
  fat[2] = 0xFF;
  // Entry 340 (even, bytes 510-511 low half... its low 8 bits in 510, top
  // 4 in the low nibble of 511): 0x155. Entry 341's low nibble is the top
  // of byte 511: 0xA. The byte after the FAT (the root's first) is 0x7C.
  fat[510] = 0x55;
  fat[511] = 0xA1;
  b[1024] = 0x7C;
  MemoryByteSource source(bytes.data(), bytes.size());
  Volume volume;
  std::string error;
  ASSERT_TRUE(volume.Open(source, &error)) << error;
  EXPECT_EQ(volume.geometry().type, FatType::kFat12);
  EXPECT_EQ(volume.geometry().clusterCount, 400u);
  std::uint32_t next = 0;
  ASSERT_TRUE(volume.NextCluster(340, &next));
  EXPECT_EQ(next, 0x155u);
  next = 7;
  EXPECT_FALSE(volume.NextCluster(341, &next));
  EXPECT_EQ(volume.lastFailure(), Failure::kCorrupt);
  EXPECT_EQ(next, 7u);
  // An entry may straddle sectors: none are given in place.
  const std::uint8_t* inPlace = nullptr;
  std::uint32_t count = 0;
  EXPECT_FALSE(volume.FatEntriesAt(340, &inPlace, &count));
  EXPECT_EQ(volume.lastFailure(), Failure::kFormat);
}

}  // namespace
}  // namespace fatextents::fatview
