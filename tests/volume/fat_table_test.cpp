// The in-memory copy of the first FAT: how it is refreshed, how its entries
// are decoded and which cluster numbers count as valid.
#include "volume/fat_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "support/crafted_volume.h"
#include "support/memory_platform.h"

namespace fatextents::testing {
namespace {

using R = TraceRecorder;

// A FAT32 volume whose first FAT spans 512 sectors, so a split read shows.
CraftedVolume ManySectorFat32() {
  // The size of the FAT does not follow the cluster count here: 512 sectors hold 512 * 512 / 4 =
  // 65536 entries, far more than the 1000 clusters need.
  CraftedVolume volume = CraftedVolume::Fat32({.clusters = 1000});
  // Entry 900 lies at byte 3600 of the FAT, in its eighth sector, so the link from 900 to 5 can
  // only be looked up when more than the first sector has arrived. The short read test depends on
  // this.
  volume.Chain({3, 4, 900, 5});
  volume.Chain({10, 11});
  return volume;
}

const std::uint8_t* FirstFat(const std::vector<std::uint8_t>& image, const CraftedVolume& volume) {
  // The start sector is widened before the multiplication. The pointer goes into the caller's
  // vector, so it is good only until that vector is resized or assigned.
  return image.data() + static_cast<std::size_t>(volume.fatStartSector) * 512;
}

TEST(FatRefreshTest, EveryRefreshReadsTheWholeFirstFatWithOneCall) {
  MemoryPlatform platform;
  CraftedVolume volume = ManySectorFat32();
  // The byte counts below are written as 512 * 512, so they hold only while the crafted FAT has
  // this length.
  ASSERT_EQ(volume.sectorsPerFat, 512u);
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  ASSERT_EQ(platform.reads.size(), 1u);  // the boot sector only

  ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
  ASSERT_EQ(platform.reads.size(), 2u);
  // The FAT starts at sector 32, byte 16384, and the single request covers all 262144 bytes of it.
  EXPECT_EQ(platform.reads[1].offset, 32u * 512);
  EXPECT_EQ(platform.reads[1].count, 512u * 512);
  EXPECT_EQ(std::memcmp(VolData.pFatBuffer, FirstFat(platform.Image('C'), volume),
                        std::size_t{512} * 512),
            0);
  EXPECT_EQ(GetNextCluster(4), 900u);

  // The volume changes under the library: the next refresh reads it again.
  CraftedVolume changed = volume;
  // The chain led from 4 to 900. Pointing 4 at 5 makes the same lookup give another answer, which
  // it can do only if the second refresh really went back to the volume.
  changed.SetFat(4, 5);
  platform.Image('C') = changed.bytes;
  ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
  ASSERT_EQ(platform.reads.size(), 3u);
  EXPECT_EQ(platform.reads[2].offset, 32u * 512);
  EXPECT_EQ(platform.reads[2].count, 512u * 512);
  EXPECT_EQ(GetNextCluster(4), 5u);
  // The refresh reads into the block of the opening; nothing is allocated.
  EXPECT_EQ(platform.pageAllocations, 1);
}

TEST(FatRefreshTest, SuccessfulRefreshEventsInOrder) {
  MemoryPlatform platform;
  platform.SetImage('C', ManySectorFat32().bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  TraceRecorder trace;
  ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
  // The two exits in a row close GetLockFlagState and then IsFATDirty, and the last exit closes
  // ReadInvalidFAT. The texts are compared exactly, including the space at the end of "IsFATDirty
  // ".
  EXPECT_EQ(trace.events, (std::vector<TraceEvent>{
                              R::Entry("ReadInvalidFAT"), R::Status(1, "ReadInvalidFAT"),
                              R::Entry("IsFATDirty "), R::Entry("GetLockFlagState"), R::Exit(),
                              R::Exit(), R::Status(1, "IsFatDirty = True"), R::Entry("ReadSectors"),
                              R::Exit(), R::Status(1, "Read Fat into Buffer"), R::Exit()}))
      << trace.Dump();
}

TEST(FatRefreshTest, OutFlagSaysStaleAndTheTableCountsAsRead) {
  MemoryPlatform platform;
  platform.SetImage('C', ManySectorFat32().bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  // Opening the volume reads the boot sector but no FAT, so the table starts out marked invalid.
  ASSERT_EQ(VolData.FatInvalid, 1);
  // -7 is neither 0 nor 1, so a call that left the out flag alone would show.
  std::int32_t reread = -7;
  ASSERT_EQ(ReadInvalidFAT(&reread), 1);
  EXPECT_EQ(reread, 1);
  EXPECT_EQ(VolData.FatInvalid, 0);
  // Still stale at every later request.
  reread = -7;
  // FatInvalid is 0 when this call starts and the flag still comes back as 1. The out flag is
  // therefore not a copy of FatInvalid, and a valid table does not save the read.
  ASSERT_EQ(ReadInvalidFAT(&reread), 1);
  EXPECT_EQ(reread, 1);
}

// Each row breaks one of the two steps of a sector read. Both must end in the same state and
// differ only in the error reported.
struct RefreshFailure {
  const char* name;
  Op op;
  std::uint32_t error;
};

// gtest prints the case by its name rather than its bytes.
void PrintTo(const RefreshFailure& c, std::ostream* os) { *os << c.name; }

const RefreshFailure kRefreshFailures[] = {
    {"FailedSeek", Op::kSeek, 25},
    {"FailedRead", Op::kRead, 30},
};

class FatRefreshFailureTest : public ::testing::TestWithParam<RefreshFailure> {};

TEST_P(FatRefreshFailureTest, ReportsTheLastErrorAndKeepsTheTableInvalid) {
  const RefreshFailure& c = GetParam();
  MemoryPlatform platform;
  platform.SetImage('C', ManySectorFat32().bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  // The injector is set up after the opening, so the first seek or read it counts is that of the
  // refresh and not that of the boot sector.
  FaultInjector faults;
  faults.FailNth(c.op, 1, c.error);
  TraceRecorder trace;
  std::int32_t reread = -7;
  EXPECT_EQ(ReadInvalidFAT(&reread), 0);
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(reread, 1);  // stored before the read was tried
  // FatInvalid may be cleared only after a complete read, otherwise lookups would go on with a
  // table that was never filled.
  EXPECT_EQ(VolData.FatInvalid, 1);
  const std::vector<TraceEvent> reports = trace.Reports();
  ASSERT_FALSE(reports.empty());
  // ReadSectors reports the failure first with a line of its own, so only the last report is the
  // one made by ReadInvalidFAT. It carries the system's error number.
  EXPECT_EQ(reports.back(), R::Error("ReadFAT - ReadLogicalSectors", static_cast<int>(c.error)))
      << trace.Dump();
  // The failure path must leave through the traced exit too, or the entries and exits would no
  // longer pair up.
  EXPECT_EQ(trace.events.back(), R::Exit());
  // The block keeps its zeros: nothing was read into it.
  EXPECT_EQ(GetNextCluster(4), 0u);
}

// The case name becomes part of the test name. GoogleTest accepts only letters, digits and
// underscores there, and each name must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Refresh, FatRefreshFailureTest, ::testing::ValuesIn(kRefreshFailures),
                         [](const ::testing::TestParamInfo<RefreshFailure>& p) {
                           return std::string(p.param.name);
                         });

TEST(FatRefreshTest, WithoutAFatBlockNothingIsReadOrWritten) {
  MemoryPlatform platform;
  platform.SetImage('C', ManySectorFat32().bytes);
  FaultInjector faults;
  // The first page allocation is the one for the FAT block. Its failure makes the opening fail and
  // leaves pFatBuffer null, which is the state this test needs.
  faults.FailNth(Op::kAllocPages, 1, kErrorNotEnoughMemory);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 0);
  ASSERT_EQ(VolData.pFatBuffer, nullptr);
  // The opening may already have read sectors, so the check compares with the count taken here
  // instead of a fixed number.
  const std::size_t readsBefore = platform.reads.size();
  TraceRecorder trace;
  EXPECT_EQ(ReadInvalidFAT(nullptr), 0);
  EXPECT_EQ(platform.reads.size(), readsBefore);
  // -1 marks a read that was not even tried. A failed seek or read gives the system's error in
  // this place, and a short read gives 0.
  EXPECT_TRUE(trace.Contains(R::Error("ReadFAT - ReadLogicalSectors", -1))) << trace.Dump();
}

TEST(FatRefreshTest, WithoutAVolumeNothingIsRead) {
  MemoryPlatform platform;
  TraceRecorder trace;
  // No volume was opened, and the result is the same as with a missing block: a return of 0 and
  // the -1 report.
  EXPECT_EQ(ReadInvalidFAT(nullptr), 0);
  EXPECT_TRUE(platform.reads.empty());
  EXPECT_TRUE(trace.Contains(R::Error("ReadFAT - ReadLogicalSectors", -1))) << trace.Dump();
}

// A FAT read that stops short would leave the rest of the table as an
// earlier read or another volume left it: the refresh fails, the table stays
// stale, and the next refresh reads it whole again.
TEST(FatRefreshTest, ShortReadFailsAndTheTableStaysStale) {
  MemoryPlatform platform;
  CraftedVolume volume = ManySectorFat32();
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  {
    // The inner scope ends the injector and the recorder before the second refresh, which has to
    // run without a fault.
    FaultInjector faults;
    faults.ShortReadNth(1, 512);  // the first FAT sector only: entries 0 to 127
    TraceRecorder trace;
    EXPECT_EQ(ReadInvalidFAT(nullptr), 0);
    EXPECT_TRUE(faults.Fired());
    EXPECT_EQ(VolData.FatInvalid, 1);
    EXPECT_TRUE(trace.Contains(R::Status(0, "ReadSectors - ReadFile : Error - short read")))
        << trace.Dump();
    // A short read is no error to the system, so the number in the report is 0 although the
    // refresh failed.
    EXPECT_EQ(trace.Reports().back(), R::Error("ReadFAT - ReadLogicalSectors", 0)) << trace.Dump();
  }
  ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
  EXPECT_EQ(VolData.FatInvalid, 0);
  EXPECT_EQ(platform.reads.back().count, 512u * 512);
  // Entry 900 was outside the 512 bytes that the cut read delivered, so the right answer here
  // shows that the second refresh filled the rest of the table.
  EXPECT_EQ(GetNextCluster(900), 5u);
}

TEST(FatRefreshTest, OnlyTheFirstFatIsRead) {
  MemoryPlatform platform;
  CraftedVolume volume = CraftedVolume::Fat16({.clusters = 100});
  volume.Chain({2, 3, 4});
  // The second copy disagrees.
  std::uint8_t* second =
      volume.bytes.data() +
      static_cast<std::size_t>(volume.fatStartSector + volume.sectorsPerFat) * 512;
  // Entry 3 of the second copy says 77 while the first says 4. Reading the second copy, or both
  // into the same block one after the other, would make the lookup give 77.
  StoreLe16(second + std::size_t{3} * 2, 77);
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
  EXPECT_EQ(GetNextCluster(3), 4u);
}

TEST(FatRefreshTest, FatOfMoreThan65535SectorsArrivesInOneRead) {
  MemoryPlatform platform;
  CraftedVolume volume = CraftedVolume::Fat32({.clusters = 200});
  // 70000 does not fit in 16 bits: narrowed, it would become 70000 - 65536 = 4464 sectors, and
  // both the block and the read would be too small.
  StoreLe32(volume.BootSector() + 36, 70000);          // BPB_FATSz32
  // The total has to grow along with the FAT, since the 32 reserved sectors and 70000 FAT sectors
  // must fit in the volume the boot sector describes.
  StoreLe32(volume.BootSector() + 32, 2'000'000);      // BPB_TotSec32
  volume.bytes.resize(std::size_t{32 + 70000} * 512);  // the whole first FAT
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  // One allocation of 70000 * 512 = 35840000 bytes, the same size as the read that follows.
  ASSERT_EQ(platform.pageSizes, std::vector<std::size_t>{std::size_t{70000} * 512});
  ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
  ASSERT_EQ(platform.reads.size(), 2u);
  EXPECT_EQ(platform.reads[1].offset, 32u * 512);
  EXPECT_EQ(platform.reads[1].count, 70000u * 512);
}

// A row gives the raw entry and the value GetNextCluster must make of it. FAT32 keeps the low 28
// bits, so 0xF0000005 gives 5. FAT16 widens with zeros, so 0x8001 stays 0x8001, where a signed
// read would give 0xFFFF8001.
struct EntryCase {
  const char* name;
  bool fat32;
  std::uint32_t stored;  // as written on the volume (FAT16: the low 16 bits)
  std::uint32_t next;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

const EntryCase kEntryCases[] = {
    {"Fat32PlainEntry", true, 0x00012345, 0x00012345},
    {"Fat32BytesAreLittleEndian", true, 0x0A0B0C0D, 0x0A0B0C0D},
    {"Fat32TopFourBitsAreMasked", true, 0xF0000005, 0x00000005},
    {"Fat32OneTopBitIsMasked", true, 0x10000003, 0x00000003},
    {"Fat32EndMarkKeepsItsLow28Bits", true, 0x0FFFFFFF, 0x0FFFFFFF},
    {"Fat32AllOnesGivesTheEndMark", true, 0xFFFFFFFF, 0x0FFFFFFF},
    {"Fat16PlainEntry", false, 0x1234, 0x1234},
    {"Fat16AllOnesIsZeroExtended", false, 0xFFFF, 0x0000FFFF},
    {"Fat16HighBitIsNotASign", false, 0x8001, 0x00008001},
    {"Fat16FreeEntryIsZero", false, 0x0000, 0},
};

class FatEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(FatEntryTest, DecodesTheStoredEntry) {
  const EntryCase& c = GetParam();
  MemoryPlatform platform;
  CraftedVolume volume =
      c.fat32 ? CraftedVolume::Fat32({.clusters = 100}) : CraftedVolume::Fat16({.clusters = 100});
  volume.SetFat(5, c.stored);
  // A lookup that is one entry off would return 0x0DDDBEEF on FAT32 or 0xBEEF on FAT16, and no row
  // expects either.
  volume.SetFat(6, 0x0DDDBEEF);  // the neighbours play no part
  volume.SetFat(4, 0x0DDDBEEF);
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
  EXPECT_EQ(GetNextCluster(5), c.next);
}

INSTANTIATE_TEST_SUITE_P(Entries, FatEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& p) {
                           return std::string(p.param.name);
                         });

// The block is exactly one FAT long, on the C heap: AddressSanitizer sees a
// lookup that strays past it.
TEST(FatCopyBoundsTest, LastEntryOfTheFatCopyIsReadInsideIt) {
  for (const bool fat32 : {false, true}) {
    SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
    MemoryPlatform platform;
    CraftedVolume volume =
        fat32 ? CraftedVolume::Fat32({.clusters = 100}) : CraftedVolume::Fat16({.clusters = 100});
    // A sector holds 128 FAT32 entries or 256 FAT16 entries. The entry numbered entries - 1 fills
    // the last 4 or 2 bytes of the block.
    const std::uint32_t entries = volume.sectorsPerFat * 512 / (fat32 ? 4 : 2);
    // The value fits in 16 bits and has its top four of 32 bits clear, so both FAT types must
    // return it unchanged.
    volume.SetFat(entries - 1, 0x0000ABCD);
    platform.SetImage('C', volume.bytes);
    ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
    ASSERT_EQ(VolData.FatEntryCount, entries);
    ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
    EXPECT_EQ(GetNextCluster(entries - 1), 0x0000ABCDu);
  }
}

// The limit is exclusive: a cluster is valid when it is at least 2 and below the limit.
struct ValidCase {
  const char* name;
  std::uint32_t limit;
  std::uint32_t cluster;
  int valid;
};

void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

// The rows with limits 0 and 1 guard against a check written as cluster <= limit - 1. With limit 0
// the subtraction would wrap to 0xFFFFFFFF and accept all ones, and with limit 1 the lower bound
// alone must reject 0.
const ValidCase kValidCases[] = {
    {"ZeroIsNotACluster", 100, 0, 0},
    {"OneIsNotACluster", 100, 1, 0},
    {"TwoIsTheFirstCluster", 100, 2, 1},
    {"TwoIsValidWhenTheLimitIsThree", 3, 2, 1},
    {"LastClusterBelowTheLimit", 100, 99, 1},
    {"TheLimitItselfIsNotValid", 100, 100, 0},
    {"AllOnesIsNotValid", 100, 0xFFFFFFFF, 0},
    {"LimitOfTwoLeavesTwoInvalid", 2, 2, 0},
    {"LimitOfOneLeavesNothingValid", 1, 0, 0},
    {"LimitOfZeroLeavesAllOnesInvalid", 0, 0xFFFFFFFF, 0},
    {"HighestLimitAcceptsTheNumberBelowIt", 0xFFFFFFFF, 0xFFFFFFFE, 1},
    {"HighestLimitRejectsAllOnes", 0xFFFFFFFF, 0xFFFFFFFF, 0},
};

class ValidClusterTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidClusterTest, ComparesAgainstTheBounds) {
  const ValidCase& c = GetParam();
  MemoryPlatform platform;
  // IsValidCluster looks at ClusterLimit without needing an open volume, so setting this field is
  // all the preparation there is.
  VolData.ClusterLimit = c.limit;
  EXPECT_EQ(IsValidCluster(c.cluster), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Bounds, ValidClusterTest, ::testing::ValuesIn(kValidCases),
                         [](const ::testing::TestParamInfo<ValidCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace fatextents::testing
