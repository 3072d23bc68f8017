// The geometry worked out from a boot sector: one table of crafted BPBs, each
// read through InitializeVolData from an in-memory volume. The file is long
// because the table is: one row per BPB quirk, kept together so that the
// cases can be read side by side.
#include "volume/boot_sector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "api/volume_open.h"
#include "core/vol_data.h"
#include "support/crafted_volume.h"
#include "support/memory_platform.h"
#include "volume/fat_table.h"

namespace fatextents::testing {
namespace {

// The BPB fields that the geometry reads, and the two type texts.
struct Bpb {
  std::uint16_t bytsPerSec = 512;
  std::uint8_t secPerClus = 1;
  std::uint16_t rsvdSecCnt = 1;
  std::uint8_t numFats = 2;
  std::uint16_t rootEntCnt = 0;
  std::uint16_t totSec16 = 0;
  std::uint16_t fatSz16 = 0;
  std::uint32_t totSec32 = 0;
  std::uint32_t fatSz32 = 0;
  std::uint32_t rootClus = 0;
  const char* type54 = "";  // BS_FilSysType of the FAT12/FAT16 layout
  const char* type82 = "";  // BS_FilSysType of the FAT32 layout
};

std::vector<std::uint8_t> MakeBootSector(const Bpb& bpb) {
  std::vector<std::uint8_t> sector(512, 0);
  std::uint8_t* bs = sector.data();
  StoreLe16(bs + 11, bpb.bytsPerSec);
  bs[13] = bpb.secPerClus;
  StoreLe16(bs + 14, bpb.rsvdSecCnt);
  bs[16] = bpb.numFats;
  StoreLe16(bs + 17, bpb.rootEntCnt);
  StoreLe16(bs + 19, bpb.totSec16);
  StoreLe16(bs + 22, bpb.fatSz16);
  StoreLe32(bs + 32, bpb.totSec32);
  StoreLe32(bs + 36, bpb.fatSz32);
  StoreLe32(bs + 44, bpb.rootClus);
  std::memcpy(bs + 54, bpb.type54, std::strlen(bpb.type54));
  std::memcpy(bs + 82, bpb.type82, std::strlen(bpb.type82));
  // No jump instruction and no 0x55AA signature: neither is looked at.
  return sector;
}

// What VolData holds before the opening: a different volume's geometry, so
// that every field the opening writes, and every one it must not, shows.
constexpr std::int64_t kOldBytesPerSector = 512;
constexpr std::int64_t kOldSectorsPerCluster = 64;
constexpr std::uint32_t kOldSectorsPerFat = 7777;
constexpr std::uint32_t kOldReserved = 7;
constexpr std::uint32_t kOldFirstClusterSector = 9999;
constexpr std::uint32_t kOldClusterLimit = 12345;
constexpr std::int32_t kOldIsFat32 = 7;  // neither 0 nor 1: any write shows
constexpr std::uint32_t kOldTotal = 8888;
constexpr std::uint32_t kOldRootCluster = 4444;
constexpr std::uint32_t kOldRootDirSector = 5555;
constexpr std::uint16_t kOldRootEntryCount = 666;

struct Geometry {
  std::int64_t bytesPerSector = kOldBytesPerSector;
  std::int64_t sectorsPerCluster = kOldSectorsPerCluster;
  std::uint32_t reservedSectors = kOldReserved;
  std::uint32_t sectorsPerFat = kOldSectorsPerFat;
  std::uint32_t totalSectors = kOldTotal;
  std::uint32_t firstClusterSector = kOldFirstClusterSector;
  std::uint32_t clusterLimit = kOldClusterLimit;
  std::int32_t isFat32 = kOldIsFat32;
  std::uint32_t rootCluster = kOldRootCluster;
  std::uint32_t rootDirSector = kOldRootDirSector;
  std::uint16_t rootEntryCount = kOldRootEntryCount;
};

// A FAT16 result: RootCluster keeps what the earlier opening left.
Geometry Fat16(std::int64_t bps, std::int64_t spc, std::uint32_t reserved, std::uint32_t spf,
               std::uint32_t total, std::uint32_t rootDirSector, std::uint16_t rootEntries,
               std::uint32_t firstClusterSector, std::uint32_t limit) {
  Geometry g;
  g.bytesPerSector = bps;
  g.sectorsPerCluster = spc;
  g.reservedSectors = reserved;
  g.sectorsPerFat = spf;
  g.totalSectors = total;
  g.rootDirSector = rootDirSector;
  g.rootEntryCount = rootEntries;
  g.firstClusterSector = firstClusterSector;
  g.clusterLimit = limit;
  g.isFat32 = 0;
  return g;
}

// A FAT32 result: RootDirSector and RootEntryCount keep their old values.
Geometry Fat32(std::int64_t bps, std::int64_t spc, std::uint32_t reserved, std::uint32_t spf,
               std::uint32_t total, std::uint32_t rootCluster, std::uint32_t firstClusterSector,
               std::uint32_t limit) {
  Geometry g;
  g.bytesPerSector = bps;
  g.sectorsPerCluster = spc;
  g.reservedSectors = reserved;
  g.sectorsPerFat = spf;
  g.totalSectors = total;
  g.rootCluster = rootCluster;
  g.firstClusterSector = firstClusterSector;
  g.clusterLimit = limit;
  g.isFat32 = 1;
  return g;
}

constexpr const char* kFat12 = "Error - The file system is FAT12";
constexpr const char* kBadSectorSize = "ReadBPB - BPB_BytsPerSec is not 512, 1024, 2048 or 4096";
constexpr const char* kZeroCluster = "ReadBPB - BPB_SecPerClus is 0";
constexpr const char* kHugeFat = "ReadBPB - BPB_FATSz32 makes a FAT of 4 GiB or more";
constexpr const char* kNoDataCluster = "ReadBPB - the FATs and the root directory fill the volume";

struct GeometryCase {
  const char* name;
  Bpb bpb;
  const char* refusal;  // null: accepted with the geometry below
  Geometry expected;    // a refused boot sector leaves the old geometry
};

// gtest prints the case by its name rather than its bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

// The FAT16 volume of 20,073 sectors: 1 reserved sector, two 20-sector FATs
// at 1 and 21, the root directory from sector 41, the data region from 73:
// 5,000 clusters of 4 sectors, a FAT16 count.
constexpr Bpb kFat16Volume{
    .secPerClus = 4, .rootEntCnt = 512, .totSec16 = 20073, .fatSz16 = 20, .type54 = "FAT16   "};
// The FAT32 volume of 561,126 sectors: 32 reserved, two 547-sector FATs, data
// from 1,126: 70,000 clusters of 8 sectors, a FAT32 count.
constexpr Bpb kFat32Volume{.secPerClus = 8,
                           .rsvdSecCnt = 32,
                           .totSec32 = 561126,
                           .fatSz32 = 547,
                           .rootClus = 2,
                           .type82 = "FAT32   "};

// Volumes of one-sector clusters at the dividing lines of the cluster count:
// FAT16's layout with 512 root entries (data from sector 65, or 545 with
// 256-sector FATs), FAT32's with 32 reserved sectors and 512-sector FATs (data
// from 1,056).
constexpr Bpb kCount4084{
    .rootEntCnt = 512, .totSec16 = 65 + 4084, .fatSz16 = 16, .type54 = "FAT16   "};
constexpr Bpb kCount4085{
    .rootEntCnt = 512, .totSec16 = 65 + 4085, .fatSz16 = 16, .type54 = "FAT16   "};
constexpr Bpb kCount65524{
    .rootEntCnt = 512, .fatSz16 = 256, .totSec32 = 545 + 65524, .type54 = "FAT16   "};
constexpr Bpb kFat32LayoutCount65525{.rsvdSecCnt = 32,
                                     .totSec32 = 1056 + 65525,
                                     .fatSz32 = 512,
                                     .rootClus = 2,
                                     .type82 = "FAT32   "};

// A FAT32 layout whose size is in BPB_TotSec16 (65,535 sectors, 9 of them
// reserved and FAT).
constexpr Bpb kFat32CountFromTotSec16{
    .rsvdSecCnt = 8, .numFats = 1, .totSec16 = 65535, .fatSz32 = 1, .rootClus = 2};

Bpb With(Bpb bpb, void (*change)(Bpb&)) {
  change(bpb);
  return bpb;
}

const Geometry kFat16VolumeGeometry = Fat16(512, 4, 1, 20, 20073, 41, 512, 65, 5002);
const Geometry kFat32VolumeGeometry = Fat32(512, 8, 32, 547, 561126, 2, 1110, 70002);
const Geometry kCount4085Geometry = Fat16(512, 1, 1, 16, 4150, 33, 512, 63, 4087);
const Geometry kCount65524Geometry = Fat16(512, 1, 1, 256, 66069, 513, 512, 543, 65526);
const Geometry kFat32LayoutCount65525Geometry = Fat32(512, 1, 32, 512, 66581, 2, 1054, 65527);

// Fat16(bytes per sector, sectors per cluster, ReservedSectors, SectorsPerFAT, TotalSectors,
//       RootDirSector, RootEntryCount, FirstClusterSector, ClusterLimit)
// Fat32(bytes per sector, sectors per cluster, ReservedSectors, SectorsPerFAT, TotalSectors,
//       RootCluster, FirstClusterSector, ClusterLimit)
const GeometryCase kCases[] = {
    // FAT16 region arithmetic.
    {"Fat16VolumeOf20073Sectors", kFat16Volume, nullptr, kFat16VolumeGeometry},
    {"Fat16OneSectorClustersStopAtTheCap", With(kFat16Volume, [](Bpb& b) { b.secPerClus = 1; }),
     nullptr, Fat16(512, 1, 1, 20, 20073, 41, 512, 71, 5120)},
    {"Fat16TotalFromTotSec32WhenTotSec16IsZero",
     With(kFat16Volume,
          [](Bpb& b) {
            b.totSec16 = 0;
            b.totSec32 = 20073;
          }),
     nullptr, kFat16VolumeGeometry},
    {"Fat16TotSec16WinsOverTotSec32", With(kFat16Volume, [](Bpb& b) { b.totSec32 = 99999; }),
     nullptr, kFat16VolumeGeometry},
    {"Fat16PartialRootSectorRoundsUp", With(kFat16Volume, [](Bpb& b) { b.rootEntCnt = 500; }),
     nullptr, Fat16(512, 4, 1, 20, 20073, 41, 500, 65, 5002)},
    {"Fat16PartialRootSectorLeavesItOutOfTheDataRegion",
     With(kFat16Volume,
          [](Bpb& b) {
            b.rootEntCnt = 500;
            b.secPerClus = 1;
            b.fatSz16 = 80;
          }),
     nullptr, Fat16(512, 1, 1, 80, 20073, 161, 500, 191, 19882)},
    {"Fat16FourKiBSectorsCapAtTheEntriesTheFatHolds",
     Bpb{.bytsPerSec = 4096,
         .rootEntCnt = 512,
         .totSec16 = 5007,
         .fatSz16 = 1,
         .type54 = "FAT16   "},
     nullptr, Fat16(4096, 1, 1, 1, 5007, 3, 512, 5, 2048)},
    {"Fat16KiBSectorsWithRootOfLessThanASector",
     Bpb{.bytsPerSec = 1024,
         .secPerClus = 2,
         .rootEntCnt = 16,
         .totSec16 = 8220,
         .fatSz16 = 9,
         .type54 = "FAT16   "},
     nullptr, Fat16(1024, 2, 1, 9, 8220, 19, 16, 16, 4102)},
    {"Fat16TwoKiBSectorsWithoutRootEntries",
     Bpb{.bytsPerSec = 2048, .numFats = 1, .totSec16 = 4506, .fatSz16 = 5, .type54 = "FAT16   "},
     nullptr, Fat16(2048, 1, 1, 5, 4506, 6, 0, 4, 4502)},
    {"Fat16WithoutFatCopiesIsNotRejected", With(kFat16Volume, [](Bpb& b) { b.numFats = 0; }),
     nullptr, Fat16(512, 4, 1, 20, 20073, 1, 512, 25, 5012)},
    {"Fat16FatOfNoSectorsLeavesNoClusterValid", With(kFat16Volume, [](Bpb& b) { b.fatSz16 = 0; }),
     nullptr, Fat16(512, 4, 1, 0, 20073, 1, 512, 25, 0)},
    // BPB_FATSz16 0 and the FAT's size in BPB_FATSz32 is the FAT32 layout:
    // FAT32 whatever the count, as fsck.fat and the systems read it.
    {"Fat16CountInTheFat32LayoutIsFat32",
     With(kFat16Volume,
          [](Bpb& b) {
            b.fatSz16 = 0;
            b.fatSz32 = 20;
          }),
     nullptr, Fat32(512, 4, 1, 20, 20073, 0, 33, 2560)},
    // The regions that leave no whole cluster are refused before any
    // subtraction could wrap.
    {"Fat16RegionsLargerThanTheVolumeRefused",
     With(kFat16Volume, [](Bpb& b) { b.totSec16 = 10; }),
     kNoDataCluster,
     {}},
    {"Fat16RegionsFillingTheVolumeRefused",
     With(kFat16Volume, [](Bpb& b) { b.totSec16 = 73; }),
     kNoDataCluster,
     {}},
    {"Fat16LessThanAClusterAfterTheRegionsRefused",
     With(kFat16Volume, [](Bpb& b) { b.totSec16 = 76; }),
     kNoDataCluster,
     {}},

    // FAT32 region arithmetic.
    {"Fat32VolumeOf561126Sectors", kFat32Volume, nullptr, kFat32VolumeGeometry},
    {"Fat32FourKiBSectorsAreNotCappedAt128PerFatSector",
     With(kFat32Volume,
          [](Bpb& b) {
            b.bytsPerSec = 4096;
            b.secPerClus = 1;
          }),
     nullptr, Fat32(4096, 1, 32, 547, 561126, 2, 1124, 560002)},
    {"Fat32FourKiBSectorsCapAtTheEntriesTheFatHolds",
     With(kFat32Volume,
          [](Bpb& b) {
            b.bytsPerSec = 4096;
            b.secPerClus = 1;
            b.totSec32 = 700000;
          }),
     nullptr, Fat32(4096, 1, 32, 547, 700000, 2, 1124, 560128)},
    {"Fat32RegionsLargerThanTheVolumeRefused",
     With(kFat32Volume, [](Bpb& b) { b.totSec32 = 10; }),
     kNoDataCluster,
     {}},
    // A stray BPB_TotSec16 is the volume's size as the FAT format counts it.
    {"Fat32WithASmallTotSec16IsCountedByIt",
     With(kFat32Volume, [](Bpb& b) { b.totSec16 = 123; }),
     kNoDataCluster,
     {}},
    // BPB_TotSec16, where it is set, is the volume's size for the geometry
    // as for the count, on FAT32 too: BPB_TotSec32 then plays no part.
    {"Fat32GeometryTakesTotSec16WhenSet",
     With(kFat32CountFromTotSec16, [](Bpb& b) { b.totSec32 = 60000; }), nullptr,
     Fat32(512, 1, 8, 1, 65535, 2, 7, 128)},
    {"Fat32TotSec32SmallerThanTheRegionsPlaysNoPartBesideTotSec16",
     With(kFat32CountFromTotSec16, [](Bpb& b) { b.totSec32 = 5; }), nullptr,
     Fat32(512, 1, 8, 1, 65535, 2, 7, 128)},
    {"Fat32LargestFatBelow4GiBCapsTheLimit",
     Bpb{.rsvdSecCnt = 32,
         .numFats = 1,
         .totSec32 = 0xFFFFFFFF,
         .fatSz32 = 0x7FFFFF,
         .rootClus = 2,
         .type82 = "FAT32   "},
     nullptr, Fat32(512, 1, 32, 0x7FFFFF, 0xFFFFFFFF, 2, 32 + 0x7FFFFF - 2, 0x3FFFFF80)},

    // The type comes from the count of data clusters; the type text plays no
    // part.
    {"Count4084IsFat12Refused", kCount4084, kFat12, {}},
    {"Count4084WithTypeTextFatIsFat12Refused",
     With(kCount4084, [](Bpb& b) { b.type54 = "FAT     "; }),
     kFat12,
     {}},
    {"Count4084WithFat32TextAt82IsFat12Refused",
     With(kCount4084, [](Bpb& b) { b.type82 = "FAT32   "; }),
     kFat12,
     {}},
    {"Count4085IsFat16", kCount4085, nullptr, kCount4085Geometry},
    {"Count4085WithFat12TextIsFat16", With(kCount4085, [](Bpb& b) { b.type54 = "FAT12   "; }),
     nullptr, kCount4085Geometry},
    {"Count4085WithFat32At82IsFat16",
     With(kCount4085,
          [](Bpb& b) {
            b.type54 = "";
            b.type82 = "FAT32   ";
          }),
     nullptr, kCount4085Geometry},
    {"Count65524WithFat32At82IsFat16", With(kCount65524, [](Bpb& b) { b.type82 = "FAT32   "; }),
     nullptr, kCount65524Geometry},
    {"Fat32LayoutCounting65525IsFat32", kFat32LayoutCount65525, nullptr,
     kFat32LayoutCount65525Geometry},
    {"Fat32CountWithBlankTypeTextIsFat32",
     With(kFat32LayoutCount65525, [](Bpb& b) { b.type82 = "        "; }), nullptr,
     kFat32LayoutCount65525Geometry},
    {"Fat32CountWithFat16TextAt54IsFat32",
     With(kFat32LayoutCount65525,
          [](Bpb& b) {
            b.type54 = "FAT16   ";
            b.type82 = "";
          }),
     nullptr, kFat32LayoutCount65525Geometry},
    {"BlankTypeTextIsFat16", With(kFat16Volume, [](Bpb& b) { b.type54 = "        "; }), nullptr,
     kFat16VolumeGeometry},
    {"NoTypeTextIsFat16", With(kFat16Volume, [](Bpb& b) { b.type54 = ""; }), nullptr,
     kFat16VolumeGeometry},
    {"OtherTypeTextIsFat16", With(kFat16Volume, [](Bpb& b) { b.type54 = "NOFS    "; }), nullptr,
     kFat16VolumeGeometry},
    {"Fat32TextAt54IsFat16", With(kFat16Volume, [](Bpb& b) { b.type54 = "FAT32   "; }), nullptr,
     kFat16VolumeGeometry},
    {"Fat12TextOnAFat16CountIsFat16", With(kFat16Volume, [](Bpb& b) { b.type54 = "FAT12   "; }),
     nullptr, kFat16VolumeGeometry},
    {"LowerCaseFat32TextOnAFat32CountIsFat32",
     With(kFat32Volume, [](Bpb& b) { b.type82 = "fat32   "; }), nullptr, kFat32VolumeGeometry},
    {"Fat12TextAt54OnAFat32CountIsFat32", With(kFat32Volume, [](Bpb& b) { b.type54 = "FAT12   "; }),
     nullptr, kFat32VolumeGeometry},

    // Boot sectors that would divide by zero or overrun the FAT copy.
    {"SectorSizeZeroRefused",
     With(kFat16Volume, [](Bpb& b) { b.bytsPerSec = 0; }),
     kBadSectorSize,
     {}},
    {"SectorSizeBelow512Refused",
     With(kFat16Volume, [](Bpb& b) { b.bytsPerSec = 256; }),
     kBadSectorSize,
     {}},
    {"SectorSizeNotAPowerOfTwoRefused",
     With(kFat32Volume, [](Bpb& b) { b.bytsPerSec = 1536; }),
     kBadSectorSize,
     {}},
    {"SectorSizeAboveBootSectorBufferRefused",
     With(kFat32Volume, [](Bpb& b) { b.bytsPerSec = 8192; }),
     kBadSectorSize,
     {}},
    {"Fat16ZeroSectorsPerClusterRefused",
     With(kFat16Volume, [](Bpb& b) { b.secPerClus = 0; }),
     kZeroCluster,
     {}},
    {"Fat32ZeroSectorsPerClusterRefused",
     With(kFat32Volume, [](Bpb& b) { b.secPerClus = 0; }),
     kZeroCluster,
     {}},
    {"Fat32FatOfExactly4GiBRefused",
     With(kFat32Volume,
          [](Bpb& b) {
            b.fatSz32 = 0x800000;
            b.totSec32 = 0xFFFFFFFF;
          }),
     kHugeFat,
     {}},
    {"Fat32FourKiBSectorFatOf4GiBRefused",
     With(kFat32Volume,
          [](Bpb& b) {
            b.bytsPerSec = 4096;
            b.fatSz32 = 0x100000;
            b.totSec32 = 0xFFFFFFFF;
          }),
     kHugeFat,
     {}},
};

void SeedOldGeometry() {
  VolData.BytesPerSector = kOldBytesPerSector;
  VolData.SectorsPerCluster = kOldSectorsPerCluster;
  VolData.SectorsPerFAT = kOldSectorsPerFat;
  VolData.ReservedSectors = kOldReserved;
  VolData.FirstClusterSector = kOldFirstClusterSector;
  VolData.ClusterLimit = kOldClusterLimit;
  VolData.IsFAT32 = kOldIsFat32;
  VolData.TotalSectors = kOldTotal;
  VolData.RootCluster = kOldRootCluster;
  VolData.RootDirSector = kOldRootDirSector;
  VolData.RootEntryCount = kOldRootEntryCount;
}

void ExpectGeometry(const Geometry& g) {
  EXPECT_EQ(VolData.BytesPerSector, g.bytesPerSector);
  EXPECT_EQ(VolData.SectorsPerCluster, g.sectorsPerCluster);
  EXPECT_EQ(VolData.ReservedSectors, g.reservedSectors);
  EXPECT_EQ(VolData.SectorsPerFAT, g.sectorsPerFat);
  EXPECT_EQ(VolData.TotalSectors, g.totalSectors);
  EXPECT_EQ(VolData.FirstClusterSector, g.firstClusterSector);
  EXPECT_EQ(VolData.ClusterLimit, g.clusterLimit);
  EXPECT_EQ(VolData.IsFAT32, g.isFat32);
  EXPECT_EQ(VolData.RootCluster, g.rootCluster);
  EXPECT_EQ(VolData.RootDirSector, g.rootDirSector);
  EXPECT_EQ(VolData.RootEntryCount, g.rootEntryCount);
}

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, BootSectorGivesGeometry) {
  const GeometryCase& c = GetParam();
  MemoryPlatform platform;
  const std::vector<std::uint8_t> sector = MakeBootSector(c.bpb);
  platform.SetImage('C', sector);
  SeedOldGeometry();
  VolData.hVolume = platform.Ops().OpenVolume("\\\\.\\C:");
  ASSERT_NE(VolData.hVolume, kInvalidHandle);

  TraceRecorder trace;
  const int result = InitializeVolData();

  ExpectGeometry(c.expected);
  // The sector read stays in BootSector, a refused one included.
  EXPECT_EQ(std::memcmp(VolData.BootSector, sector.data(), sector.size()), 0);
  ASSERT_EQ(platform.reads.size(), 1u);
  EXPECT_EQ(platform.reads[0].offset, 0u);
  EXPECT_EQ(platform.reads[0].count, 512u);

  using R = TraceRecorder;
  if (c.refusal != nullptr) {
    EXPECT_EQ(result, 0);
    std::vector<TraceEvent> expected = {R::Entry("InitializeVolData"), R::Entry("ReadBPB"),
                                        R::Entry("ReadSectors"), R::Exit(),
                                        R::Status(0, c.refusal)};
    if (std::string(c.refusal) != kFat12) {
      expected.push_back(R::Exit());  // only the FAT12 refusal leaves ReadBPB without one
    }
    expected.push_back(R::Status(0, "InitializeVolData - ReadBPB"));
    expected.push_back(R::Exit());
    EXPECT_EQ(trace.events, expected) << trace.Dump();
    return;
  }

  EXPECT_EQ(result, 1);
  EXPECT_EQ(trace.events,
            (std::vector<TraceEvent>{R::Entry("InitializeVolData"), R::Entry("ReadBPB"),
                                     R::Entry("ReadSectors"), R::Exit(), R::Exit(), R::Exit()}))
      << trace.Dump();

  // Every valid cluster's entry lies inside the FAT copy.
  const std::uint64_t fatBytes =
      static_cast<std::uint64_t>(VolData.BytesPerSector) * VolData.SectorsPerFAT;
  const std::uint64_t entries = fatBytes / (VolData.IsFAT32 != 0 ? 4 : 2);
  EXPECT_LE(VolData.ClusterLimit, entries);
  if (fatBytes != 0 && fatBytes <= (std::uint64_t{1} << 24)) {
    // The block is exactly the FAT's size, so AddressSanitizer sees a read
    // past its end.
    ASSERT_EQ(InitializeGlobalFAT(), 1);
    EXPECT_EQ(VolData.FatEntryCount, entries);
    if (VolData.ClusterLimit > 2) {
      EXPECT_EQ(GetNextCluster(VolData.ClusterLimit - 1), 0u);
    }
    FreeGlobalFAT();
  }
}

INSTANTIATE_TEST_SUITE_P(BootSectors, GeometryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GeometryCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace fatextents::testing
