// Real images made by mkfs.fat opened through the POSIX platform layer: the
// geometry checked against fsck.fat and minfo, the FAT copy against the
// image and mshowfat, and nothing written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/vol_data.h"
#include "platform/posix/volume_io.h"
#include "support/crafted_volume.h"
#include "support/memory_platform.h"
#include "support/posix_fixture.h"
#include "support/text_scan.h"
#include "volume/fat_table.h"
#include "volume/sector_reader.h"

namespace fatextents::testing {
namespace {

using R = TraceRecorder;

// What fsck.fat -v says about a volume.
struct FsckReport {
  std::uint32_t bytesPerSector = 0;
  std::uint32_t bytesPerCluster = 0;
  std::uint32_t reservedSectors = 0;
  std::uint32_t firstFatSector = 0;
  std::uint32_t fatSectors = 0;
  std::uint32_t rootDirSector = 0;  // FAT16
  std::uint32_t rootEntries = 0;    // FAT16
  std::uint32_t rootCluster = 0;    // FAT32
  std::uint32_t dataSector = 0;
  std::uint32_t dataClusters = 0;
  std::uint32_t totalSectors = 0;
  std::uint32_t entryBits = 0;
};

std::uint32_t Field(const std::string& text, const char* pattern) {
  const std::optional<std::uint32_t> value = FindNumber(text, pattern);
  if (!value) {
    ADD_FAILURE() << "fsck.fat output lacks " << pattern << "\n" << text;
    return 0;
  }
  return *value;
}

FsckReport ParseFsck(const std::string& text, bool fat32) {
  FsckReport r;
  r.bytesPerSector = Field(text, "{} bytes per logical sector");
  r.bytesPerCluster = Field(text, "{} bytes per cluster");
  r.reservedSectors = Field(text, "{} reserved sector");
  r.firstFatSector = Field(text, "First FAT starts at byte # (sector {})");
  r.fatSectors = Field(text, "# bytes per FAT (= {} sectors)");
  r.entryBits = Field(text, "FATs, {} bit entries");
  if (fat32) {
    r.rootCluster = Field(text, "Root directory start at cluster {}");
  } else {
    r.rootDirSector = Field(text, "Root directory starts at byte # (sector {})");
    r.rootEntries = Field(text, "{} root directory entries");
  }
  r.dataSector = Field(text, "Data area starts at byte # (sector {})");
  r.dataClusters = Field(text, "{} data clusters");
  r.totalSectors = Field(text, "{} sectors total");
  return r;
}

// The runs of a chain walked through the library's FAT copy.
std::vector<std::pair<std::uint32_t, std::uint32_t>> WalkChain(std::uint32_t first) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  std::uint32_t cluster = first;
  for (std::uint32_t steps = 0; IsValidCluster(cluster) != 0 && steps < VolData.ClusterLimit;
       ++steps) {
    if (!runs.empty() && runs.back().first + runs.back().second == cluster) {
      ++runs.back().second;
    } else {
      runs.emplace_back(cluster, 1);
    }
    cluster = GetNextCluster(cluster);
  }
  return runs;
}

struct RealImageCase {
  const char* name;
  int fatBits;
  std::uint32_t bytesPerSector;
  std::uint32_t sectorsPerCluster;
  std::uint32_t sizeKiB;
  // mtools takes a volume of fewer than 65525 clusters for FAT16 and cannot
  // write files to it, whatever its type text says.
  bool withFiles = true;
  // mkfs.fat stores a count below 65536 in BPB_TotSec16 even on FAT32, where
  // only BPB_TotSec32 is read: the total is then 0, the data-sector count
  // wraps, and the cluster range is the entries the FAT holds.
  bool fat32TotalInTotSec16 = false;
};

void PrintTo(const RealImageCase& c, std::ostream* os) { *os << c.name; }

// Sizes are at least the cluster minimum of their type; mkfs.fat writes only
// the metadata, so the large ones stay sparse.
const RealImageCase kRealImages[] = {
    {"Fat16With512ByteSectorsAndClusters", 16, 512, 1, 16384},
    {"Fat16With2KiBClusters", 16, 512, 4, 20000},
    {"Fat16With8KiBClusters", 16, 512, 16, 49152},
    {"Fat16With2KiBSectors", 16, 2048, 2, 32768},
    {"Fat16With4KiBSectors", 16, 4096, 1, 32768},
    {"Fat32With512ByteClusters", 32, 512, 1, 65536},
    {"Fat32With4KiBClusters", 32, 512, 8, 307200},
    {"Fat32WithKiBSectors", 32, 1024, 2, 163840},
    {"Fat32With4KiBSectors", 32, 4096, 1, 307200},
    {"Fat32With4KiBSectorsAnd16KiBClusters", 32, 4096, 4, 1100000},
};

// mkfs.fat -F 32 on 16,384 sectors of 4 KiB: a FAT32 layout (BPB_FATSz16 0,
// 32-bit entries as fsck.fat reads them, the total in BPB_TotSec16) of only
// 16,320 clusters, which their count alone makes FAT16. Read as FAT16, its
// 32-bit FAT would be taken for 16-bit entries and its root directory for an
// empty root region; mtools refuses it. Kept out of the run until the opening
// either reads such a layout as FAT32 or refuses it.
const RealImageCase kContestedImages[] = {
    {"Fat32LayoutOf16320ClustersSizedByTotSec16", 32, 4096, 1, 65536, false, true},
};

class RealImageTest : public PosixPlatformTest,
                      public ::testing::WithParamInterface<RealImageCase> {};

TEST_P(RealImageTest, GeometryMatchesFsckAndTheFatCopyMatchesMshowfat) {
  const RealImageCase& c = GetParam();
  const std::string image = dir.File("volume.img");
  std::string output;
  ASSERT_EQ(
      RunShell("mkfs.fat -F " + std::to_string(c.fatBits) + " -S " +
                   std::to_string(c.bytesPerSector) + " -s " + std::to_string(c.sectorsPerCluster) +
                   " -C '" + image + "' " + std::to_string(c.sizeKiB),
               &output),
      0)
      << output;

  // Three files, the last one split around the second by a deleted first.
  const std::uint32_t clusterBytes = c.bytesPerSector * c.sectorsPerCluster;
  const std::vector<std::pair<std::string, std::uint32_t>> files = {
      {"FIRST.BIN", 3 * clusterBytes - 100},
      {"SECOND.BIN", 2 * clusterBytes},
      {"THIRD.BIN", 6 * clusterBytes - 1},
      {"FOURTH.BIN", 1}};
  for (const auto& [name, size] : files) {
    if (!c.withFiles) {
      break;
    }
    std::vector<std::uint8_t> contents(size);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      contents[i] = static_cast<std::uint8_t>(i + name.size());
    }
    WriteFile(dir.File(name), contents);
    ASSERT_EQ(Mtools("mcopy", image, Quoted(dir.File(name)) + " ::/" + name, &output), 0) << output;
    if (name == "SECOND.BIN") {
      ASSERT_EQ(Mtools("mdel", image, "::/FIRST.BIN", &output), 0) << output;
    }
  }

  const bool fat32 = c.fatBits == 32;
  RunShell("fsck.fat -v -n '" + image + "'", &output);
  const FsckReport fsck = ParseFsck(output, fat32);
  ASSERT_EQ(fsck.bytesPerSector, c.bytesPerSector) << output;
  ASSERT_EQ(fsck.entryBits, static_cast<std::uint32_t>(c.fatBits)) << output;
  ASSERT_EQ(Mtools("minfo", image, "::", &output), 0) << output;
  EXPECT_NE(output.find(fat32 ? "disk type=\"FAT32   \"" : "disk type=\"FAT16   \""),
            std::string::npos)
      << output;

  // The metadata and the files lie in the first MiBs; a write anywhere
  // would move the modification time.
  const std::vector<std::uint8_t> before = ReadPrefix(image, kPrefixBytes);
  struct stat statBefore {};
  ASSERT_EQ(::stat(image.c_str(), &statBefore), 0);
  ASSERT_EQ(BindDriveLetter('k', image.c_str()), 1);
  TraceRecorder trace;
  ASSERT_EQ(InitializeGetFATFileExtents('K'), 1) << trace.Dump();
  EXPECT_EQ(trace.Reports(), std::vector<TraceEvent>{}) << trace.Dump();

  EXPECT_EQ(VolData.IsFAT32, fat32 ? 1 : 0);
  EXPECT_EQ(VolData.BytesPerSector, fsck.bytesPerSector);
  EXPECT_EQ(VolData.SectorsPerCluster, fsck.bytesPerCluster / fsck.bytesPerSector);
  EXPECT_EQ(VolData.ReservedSectors, fsck.reservedSectors);
  EXPECT_EQ(VolData.ReservedSectors, fsck.firstFatSector);
  EXPECT_EQ(VolData.SectorsPerFAT, fsck.fatSectors);
  EXPECT_EQ(VolData.FirstClusterSector + 2 * VolData.SectorsPerCluster, fsck.dataSector);
  const std::uint32_t fatEntries = fsck.fatSectors * fsck.bytesPerSector / (fat32 ? 4 : 2);
  if (c.fat32TotalInTotSec16) {
    // mkfs.fat keeps a small FAT32 volume's size in BPB_TotSec16, where
    // fsck.fat, like every reader, takes it from.
    ASSERT_EQ(before[19] | before[20] << 8, static_cast<int>(fsck.totalSectors));
  }
  EXPECT_EQ(VolData.TotalSectors, fsck.totalSectors);
  // Every data cluster is valid, up to the last one: the cap keeps none out.
  EXPECT_EQ(VolData.ClusterLimit, fsck.dataClusters + 2);
  EXPECT_LE(VolData.ClusterLimit, fatEntries);
  if (fat32) {
    EXPECT_EQ(VolData.RootCluster, fsck.rootCluster);
  } else {
    EXPECT_EQ(VolData.RootDirSector, fsck.rootDirSector);
    EXPECT_EQ(VolData.RootEntryCount, fsck.rootEntries);
  }
  // The boot sector's own fields, read here independently of the library.
  EXPECT_EQ(before[11] | before[12] << 8, static_cast<int>(fsck.bytesPerSector));
  EXPECT_EQ(before[13], static_cast<int>(fsck.bytesPerCluster / fsck.bytesPerSector));

  // The FAT copy: the first FAT byte for byte, whose chains are mshowfat's.
  ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
  const std::size_t fatBytes = static_cast<std::size_t>(fsck.fatSectors) * fsck.bytesPerSector;
  ASSERT_EQ(VolData.FatEntryCount, fatEntries);
  ASSERT_LE(static_cast<std::size_t>(fsck.firstFatSector) * fsck.bytesPerSector + fatBytes,
            before.size());
  EXPECT_EQ(std::memcmp(
                VolData.pFatBuffer,
                before.data() + static_cast<std::size_t>(fsck.firstFatSector) * fsck.bytesPerSector,
                fatBytes),
            0);
  for (const auto& [name, size] : files) {
    if (!c.withFiles) {
      break;
    }
    if (name == "FIRST.BIN") {
      continue;
    }
    SCOPED_TRACE(name);
    ASSERT_EQ(Mtools("mshowfat", image, "::/" + name, &output), 0) << output;
    const auto expected = ParseShowFatRuns(output);
    ASSERT_FALSE(expected.empty()) << output;
    EXPECT_EQ(WalkChain(expected.front().first), expected) << output;
  }
  if (c.bytesPerSector == 4096 && fat32) {
    // A valid cluster above 128 per FAT sector is reached, not cut off.
    EXPECT_GT(VolData.ClusterLimit, 128 * VolData.SectorsPerFAT);
    EXPECT_EQ(IsValidCluster(VolData.ClusterLimit - 1), 1);
  }

  ExitGetFATFileExtents();
  // The session wrote nothing.
  EXPECT_EQ(ReadPrefix(image, kPrefixBytes), before);
  struct stat statAfter {};
  ASSERT_EQ(::stat(image.c_str(), &statAfter), 0);
  EXPECT_EQ(statAfter.st_size, statBefore.st_size);
  EXPECT_EQ(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
  EXPECT_EQ(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(Mkfs, RealImageTest, ::testing::ValuesIn(kRealImages),
                         [](const ::testing::TestParamInfo<RealImageCase>& p) {
                           return std::string(p.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(MkfsFat32LayoutOfAFat16Count, RealImageTest,
                         ::testing::ValuesIn(kContestedImages),
                         [](const ::testing::TestParamInfo<RealImageCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace fatextents::testing
