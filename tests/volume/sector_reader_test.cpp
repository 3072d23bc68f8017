// Whole-sector reads: the offset and byte count of the one seek and one read
// that every ReadSectors and ReadCluster call makes, and that a failed, short
// or empty read is a failure.
#include "volume/sector_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "support/memory_platform.h"

namespace fatextents::testing {
namespace {

using R = TraceRecorder;

// A volume of 64 KiB whose every byte tells its offset apart.
std::vector<std::uint8_t> PatternImage(std::size_t size = 65536) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Sector s starts with the byte 2 * s: sector 0 with 0, sector 1 with 2, sector 127 with 254.
    // No two of the 128 sectors start alike, so data from the wrong sector shows.
    image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  }
  return image;
}

// The fixture opens the volume but leaves BytesPerSector alone. A test that is not about the very
// first read sets it to 512 itself.
class SectorReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.SetImage('C', PatternImage());
    // Opening through the platform operations skips InitializeGetFATFileExtents and its boot
    // sector read, so the first entry in platform.reads belongs to the test.
    VolData.hVolume = platform.Ops().OpenVolume("\\\\.\\C:");
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works on an
    // invalid handle.
    ASSERT_NE(VolData.hVolume, kInvalidHandle);
  }

  MemoryPlatform platform;
};

TEST_F(SectorReaderTest, FirstReadOfTheProcessReads512BytesAtZeroAndSetsTheSectorSize) {
  // Zero means that the sector size is not known yet. ReadSectors then takes 512 and stores it,
  // which is what lets the boot sector be read before its contents are known.
  ASSERT_EQ(VolData.BytesPerSector, 0);
  // The buffer is larger than a sector and filled with 0xEE, so a write past the 512 requested
  // bytes would show at buffer[512].
  std::vector<std::uint8_t> buffer(4096, 0xEE);
  TraceRecorder trace;
  EXPECT_EQ(ReadSectors(VolData.hVolume, 0, 1, buffer.data()), 1);
  EXPECT_EQ(VolData.BytesPerSector, 512);
  ASSERT_EQ(platform.reads.size(), 1u);
  EXPECT_EQ(platform.reads[0].offset, 0u);
  EXPECT_EQ(platform.reads[0].count, 512u);
  const std::vector<std::uint8_t> image = PatternImage();
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, image.begin()));
  EXPECT_EQ(buffer[512], 0xEE);
  EXPECT_EQ(trace.events, (std::vector<TraceEvent>{R::Entry("ReadSectors"), R::Exit()}));
}

// The expected offset and byte count are written out in each row rather than computed in the test,
// so the test does not repeat the arithmetic it checks.
struct OffsetCase {
  const char* name;
  std::int64_t bytesPerSector;
  std::uint32_t startSector;
  std::uint32_t count;
  // Needs 64 bits: sector 1 << 23 times 512 is 4 GiB, which would wrap to 0 in 32 bits, and 2 GiB
  // would turn negative in a signed 32-bit value.
  std::uint64_t offset;
  std::uint32_t byteCount;
};

// gtest prints the case by its name rather than its bytes.
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

// Offsets are 64-bit products, never narrowed; the byte count is one request
// however many sectors it covers. The image holds 64 KiB: a read beyond it
// is made all the same, and fails for what it did not deliver.
const OffsetCase kOffsetCases[] = {
    {"SectorOneOf512", 512, 1, 1, 512, 512},
    {"OffsetOf2GiB", 512, 1u << 22, 1, std::uint64_t{1} << 31, 512},
    {"OffsetOf4GiB", 512, 1u << 23, 1, std::uint64_t{1} << 32, 512},
    {"OffsetJustBelow4GiBWith4KiBSectors", 4096, (1u << 20) - 1, 1, (std::uint64_t{1} << 32) - 4096,
     4096},
    {"LastSectorNumberWith4KiBSectors", 4096, 0xFFFFFFFFu, 1, std::uint64_t{0xFFFFFFFF} * 4096,
     4096},
    {"ManySectorsInOneRequest", 512, 3, 70000, 1536, 70000u * 512},
    {"ManyKiBSectorsInOneRequest", 1024, 2, 300, 2048, 300u * 1024},
};

class SectorOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(SectorOffsetTest, OneSeekAndOneReadOfTheWholeCount) {
  const OffsetCase& c = GetParam();
  MemoryPlatform platform;
  platform.SetImage('C', PatternImage());
  VolData.hVolume = platform.Ops().OpenVolume("\\\\.\\C:");
  // With the size already set, ReadSectors has to use it in place of its first-read value of 512.
  VolData.BytesPerSector = c.bytesPerSector;
  std::vector<std::uint8_t> buffer(c.byteCount);
  // Only SectorOneOf512 ends inside the 65536 bytes, at 512 + 512 = 1024. The sum cannot overflow,
  // as the largest row reaches 2^44.
  const bool withinTheImage = c.offset + c.byteCount <= PatternImage().size();
  EXPECT_EQ(ReadSectors(VolData.hVolume, c.startSector, c.count, buffer.data()),
            withinTheImage ? 1 : 0);
  // Seeking past the end is no failure in itself, so the rows outside the image still get as far
  // as their read.
  EXPECT_EQ(platform.seeks, 1);
  ASSERT_EQ(platform.reads.size(), 1u);
  EXPECT_EQ(platform.reads[0].offset, c.offset);
  EXPECT_EQ(platform.reads[0].count, c.byteCount);
  EXPECT_EQ(VolData.BytesPerSector, c.bytesPerSector);
}

INSTANTIATE_TEST_SUITE_P(Reads, SectorOffsetTest, ::testing::ValuesIn(kOffsetCases),
                         [](const ::testing::TestParamInfo<OffsetCase>& p) {
                           return std::string(p.param.name);
                         });

// Zero bytes asked and zero delivered is a complete read. A check that took any empty read for the
// end of the volume would fail here, so the delivered count has to be compared with the requested
// one.
TEST_F(SectorReaderTest, CountOfZeroAsksForNothingAndIsNotPastTheEnd) {
  VolData.BytesPerSector = 512;
  // C++ has no arrays of length zero, so one marked byte stands behind the pointer and shows that
  // nothing was written.
  std::uint8_t buffer[1] = {0x5A};
  TraceRecorder trace;
  EXPECT_EQ(ReadSectors(VolData.hVolume, 4, 0, buffer), 1);
  ASSERT_EQ(platform.reads.size(), 1u);
  EXPECT_EQ(platform.reads[0].count, 0u);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(trace.events, (std::vector<TraceEvent>{R::Entry("ReadSectors"), R::Exit()}));
}

// A read that delivers fewer bytes than asked leaves the rest of the buffer
// as it was, another directory's entries or another volume's FAT: it fails,
// "past EOF" when nothing came, "short read" when some did: at the end of
// the volume, or cut short by the system.
struct ShortReadCase {
  const char* name;
  std::uint32_t startSector;
  std::uint32_t count;
  int cutTo;  // the bytes the system delivers (FaultInjector); -1: the image's end decides
  // Compared only in the rows where the image's end decides. In the rows with a cut, the injector
  // sets the amount.
  std::uint32_t delivered;
  const char* status;
};

void PrintTo(const ShortReadCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kPastEof = "ReadSectors - ReadFile : Error - past EOF";
constexpr const char* kShortRead = "ReadSectors - ReadFile : Error - short read";

// Sector 128 starts at byte 65536, exactly the end, so nothing comes. Sector 127 starts at 65024,
// so 512 of the 2048 requested bytes come and the status changes to the short read.
const ShortReadCase kShortReads[] = {
    {"AtTheEndNothingIsDeliveredPastEof", 128, 2, -1, 0, kPastEof},  // 128 * 512 = 64 KiB
    {"AcrossTheEndAShortRead", 127, 4, -1, 512, kShortRead},
    {"CutToAHundredBytes", 2, 2, 100, 100, kShortRead},
    {"CutOneByteShort", 0, 1, 511, 511, kShortRead},
    {"CutToNothingPastEof", 0, 1, 0, 0, kPastEof},
};

// TestWithParam already derives from Test, and so does the fixture. WithParamInterface adds the
// parameter without a second Test base.
class ShortReadTest : public SectorReaderTest,
                      public ::testing::WithParamInterface<ShortReadCase> {};

TEST_P(ShortReadTest, FailsWithItsStatus) {
  const ShortReadCase& c = GetParam();
  VolData.BytesPerSector = 512;
  FaultInjector faults;
  // A cut to 0 is a real cut and must arm the injector, so the test is for >= 0 and only -1 leaves
  // the read alone.
  if (c.cutTo >= 0) {
    faults.ShortReadNth(1, static_cast<std::uint32_t>(c.cutTo));
  }
  std::vector<std::uint8_t> buffer(std::size_t{c.count} * 512, 0xEE);
  TraceRecorder trace;
  EXPECT_EQ(ReadSectors(VolData.hVolume, c.startSector, c.count, buffer.data()), 0);
  if (c.cutTo >= 0) {
    EXPECT_TRUE(faults.Fired());
  } else {
    EXPECT_EQ(platform.reads.at(0).delivered, c.delivered);
  }
  // The status number is 0 because the system call itself succeeded. Only the text tells an empty
  // read from a short one.
  EXPECT_EQ(trace.events,
            (std::vector<TraceEvent>{R::Entry("ReadSectors"), R::Status(0, c.status), R::Exit()}));
}

INSTANTIATE_TEST_SUITE_P(Reads, ShortReadTest, ::testing::ValuesIn(kShortReads),
                         [](const ::testing::TestParamInfo<ShortReadCase>& p) {
                           return std::string(p.param.name);
                         });

// Each row holds the whole expected trace, so an extra or missing event fails as well as a wrong
// one.
struct FailureCase {
  const char* name;
  Op op;
  std::uint32_t error;
  std::vector<TraceEvent> events;
  int readCalls;  // calls that reached the read operation
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"FailedSeekReadsNothing",
     Op::kSeek,
     25,
     {R::Entry("ReadSectors"), R::Status(25, ""), R::Exit()},
     0},
    {"FailedReadReportsItsError",
     Op::kRead,
     30,
     {R::Entry("ReadSectors"), R::Status(30, "ReadSectors - ReadFile"), R::Exit()},
     1},
};

class SectorFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SectorFailureTest, FailsWithItsStatusLine) {
  const FailureCase& c = GetParam();
  MemoryPlatform platform;
  platform.SetImage('C', PatternImage());
  VolData.hVolume = platform.Ops().OpenVolume("\\\\.\\C:");
  FaultInjector faults;
  faults.FailNth(c.op, 1, c.error);
  std::vector<std::uint8_t> buffer(512, 0xEE);
  TraceRecorder trace;
  // The first read of the process: a failed seek leaves the sector size unset.
  EXPECT_EQ(ReadSectors(VolData.hVolume, 0, 1, buffer.data()), 0);
  EXPECT_EQ(trace.events, c.events) << trace.Dump();
  // The injector counts the call even when it makes it fail, so 0 proves that a failed seek ends
  // the function before the read.
  EXPECT_EQ(faults.Calls(Op::kRead), c.readCalls);
  // The sector size is stored between the seek and the read: a failed seek leaves it at 0, while a
  // failed read comes too late to prevent the 512.
  EXPECT_EQ(VolData.BytesPerSector, c.op == Op::kSeek ? 0 : 512);
}

INSTANTIATE_TEST_SUITE_P(Reads, SectorFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(SectorReaderTest, SeekOnAClosedHandleFailsWithoutReading) {
  VolData.BytesPerSector = 512;
  platform.Ops().CloseVolume(VolData.hVolume);
  // The old handle value has to be copied before the next line overwrites it, since it is what the
  // call under test is given.
  const VolumeHandle closed = VolData.hVolume;
  VolData.hVolume = kInvalidHandle;
  std::vector<std::uint8_t> buffer(512);
  TraceRecorder trace;
  EXPECT_EQ(ReadSectors(closed, 0, 1, buffer.data()), 0);
  EXPECT_TRUE(platform.reads.empty());
  // Reports leaves out the entry and exit events. What remains is the same line as for an injected
  // seek failure: the error number with an empty text.
  EXPECT_EQ(trace.Reports(), (std::vector<TraceEvent>{R::Status(kErrorInvalidHandle, "")}));
}

TEST_F(SectorReaderTest, AllOnesPositionWithoutALastErrorIsASuccessfulSeek) {
  VolData.BytesPerSector = 512;
  FaultInjector faults;
  // All ones can also be the low half of a real position, so the return value alone does not prove
  // that a seek failed. Here it comes with no last error set, and ReadSectors must carry on to the
  // read.
  faults.FailNth(Op::kSeek, 1, kErrorSuccess);
  std::vector<std::uint8_t> buffer(512);
  TraceRecorder trace;
  EXPECT_EQ(ReadSectors(VolData.hVolume, 0, 1, buffer.data()), 1);
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(faults.Calls(Op::kRead), 1);
  EXPECT_EQ(trace.Reports(), std::vector<TraceEvent>{});
}

struct ClusterCase {
  const char* name;
  // This is where cluster 0 would lie, not where the data region starts. Cluster numbers are
  // multiplied without subtracting 2: 27 + 2 * 4 = 35 for cluster 2.
  std::uint32_t firstClusterSector;
  std::int64_t sectorsPerCluster;
  std::uint32_t cluster;
  std::uint32_t count;
  std::uint32_t startSector;  // modulo 2^32
  std::uint32_t sectors;
};

void PrintTo(const ClusterCase& c, std::ostream* os) { *os << c.name; }

// The second row gives 30 + 5 * 8 = 70 and 3 * 8 = 24 sectors. In the third, 0xFFFFFFF0 + 4 * 8
// passes 2^32 and leaves 0x10. All three stay inside the 128 sectors of the image, so each read
// succeeds.
const ClusterCase kClusterCases[] = {
    {"ClusterTwoIsTheFirstOfTheDataRegion", 27, 4, 2, 1, 35, 4},
    {"SeveralClustersInOneRead", 30, 8, 5, 3, 70, 24},
    {"StartSectorWrapsModulo2To32", 0xFFFFFFF0u, 8, 4, 1, 0x10, 8},
};

class ReadClusterTest : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(ReadClusterTest, ReadsItsSectorsWithOneCall) {
  const ClusterCase& c = GetParam();
  MemoryPlatform platform;
  platform.SetImage('C', PatternImage());
  VolData.hVolume = platform.Ops().OpenVolume("\\\\.\\C:");
  VolData.BytesPerSector = 512;
  // ReadCluster takes the geometry from VolData and not from its arguments, so these fields must
  // be set before the call.
  VolData.FirstClusterSector = c.firstClusterSector;
  VolData.SectorsPerCluster = c.sectorsPerCluster;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.sectors) * 512);
  TraceRecorder trace;
  EXPECT_EQ(ReadCluster(VolData.hVolume, c.cluster, c.count, buffer.data()), 1);
  ASSERT_EQ(platform.reads.size(), 1u);
  // The wrap applies to the sector number only. The byte offset is formed from it in 64 bits
  // afterwards: 0x10 * 512 = 8192 in the third row.
  EXPECT_EQ(platform.reads[0].offset, std::uint64_t{c.startSector} * 512);
  EXPECT_EQ(platform.reads[0].count, c.sectors * 512);
  // ReadCluster adds no events of its own.
  EXPECT_EQ(trace.events, (std::vector<TraceEvent>{R::Entry("ReadSectors"), R::Exit()}));
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadClusterTest, ::testing::ValuesIn(kClusterCases),
                         [](const ::testing::TestParamInfo<ClusterCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace fatextents::testing
