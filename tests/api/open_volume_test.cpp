// Opening and closing a volume: the device path, the handle and the FAT
// copy's memory on every path, the events of each failure, and the trace hook
// that carries them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/debug_trace.h"
#include "core/vol_data.h"
#include "support/crafted_volume.h"
#include "support/memory_platform.h"

namespace fatextents::testing {
namespace {

using R = TraceRecorder;

std::vector<std::uint8_t> Fat16Image() {
  CraftedVolume volume = CraftedVolume::Fat16({.clusters = 100, .sectorsPerCluster = 2});
  return volume.bytes;
}

// A FAT12 volume by its count of clusters, 4,084, whatever its type text
// says.
std::vector<std::uint8_t> Fat12Image() {
  CraftedVolume volume = CraftedVolume::Fat16({.clusters = 100, .sectorsPerCluster = 2});
  StoreLe16(volume.bytes.data() + 19,
            static_cast<std::uint16_t>(volume.firstDataSector + 4084 * 2));  // BPB_TotSec16
  std::memcpy(volume.bytes.data() + 54, "FAT16   ", 8);
  return volume.bytes;
}

std::vector<std::uint8_t> NoFatSectorsImage() {
  std::vector<std::uint8_t> image = Fat16Image();
  StoreLe16(image.data() + 22, 0);  // BPB_FATSz16
  return image;
}

// Whatever an opening left open, the closing gives back.
void ExpectAllReleasedAfterExit(const MemoryPlatform& platform) {
  ExitGetFATFileExtents();
  EXPECT_EQ(platform.OpenHandles(), 0u);
  EXPECT_EQ(platform.OutstandingPages(), 0u);
  EXPECT_EQ(platform.badFrees, 0);
  EXPECT_EQ(VolData.hVolume, kInvalidHandle);
  EXPECT_EQ(VolData.pFatBuffer, nullptr);
}

TEST(OpenVolumeTest, OpensAndReservesOneZeroFilledFatWithoutReadingIt) {
  MemoryPlatform platform;
  CraftedVolume volume = CraftedVolume::Fat16({.clusters = 300});
  volume.Chain({2, 3, 4});
  platform.SetImage('C', volume.bytes);
  TraceRecorder trace;
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  EXPECT_EQ(trace.Reports(), std::vector<TraceEvent>{}) << trace.Dump();
  EXPECT_EQ(platform.openedPaths, std::vector<std::string>{"\\\\.\\C:"});
  EXPECT_EQ(platform.OpenHandles(), 1u);
  ASSERT_EQ(volume.sectorsPerFat, 16u);  // 4,087 entries of 2 bytes
  EXPECT_EQ(platform.pageSizes, std::vector<std::size_t>{std::size_t{16} * 512});
  ASSERT_NE(VolData.pFatBuffer, nullptr);
  EXPECT_EQ(VolData.FatEntryCount, 4096u);
  constexpr std::size_t kFatBytes = std::size_t{16} * 512;
  EXPECT_EQ(std::vector<std::uint8_t>(VolData.pFatBuffer, VolData.pFatBuffer + kFatBytes),
            std::vector<std::uint8_t>(kFatBytes, 0));  // filled at the first request
  ASSERT_EQ(platform.reads.size(), 1u);                // the boot sector only
  EXPECT_EQ(platform.reads[0].offset, 0u);
  ExpectAllReleasedAfterExit(platform);
  EXPECT_EQ(platform.closes, 1);
}

TEST(OpenVolumeTest, LowerAndUpperCaseLettersOpenTheSameDevicePath) {
  MemoryPlatform platform;
  platform.SetImage('C', Fat16Image());
  ASSERT_EQ(InitializeGetFATFileExtents('c'), 1);
  ExitGetFATFileExtents();
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  EXPECT_EQ(platform.openedPaths, (std::vector<std::string>{"\\\\.\\C:", "\\\\.\\C:"}));
  ExpectAllReleasedAfterExit(platform);
}

TEST(OpenVolumeTest, NonLettersGoIntoTheDevicePathUnchangedAndFail) {
  for (const char letter : {'1', '?', ':', '\xE9'}) {
    SCOPED_TRACE(std::string(1, letter));
    MemoryPlatform platform;
    platform.SetImage('C', Fat16Image());
    TraceRecorder trace;
    EXPECT_EQ(InitializeGetFATFileExtents(letter), 0);
    EXPECT_EQ(platform.openedPaths,
              std::vector<std::string>{std::string("\\\\.\\") + letter + ":"});
    EXPECT_EQ(trace.Reports(), (std::vector<TraceEvent>{R::Error(
                                   "InitializeGetFATFile - CreateFile", kErrorFileNotFound)}));
  }
}

enum class Image { kFat16, kEmpty, kFat12, kNoFatSectors };

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in table order
struct OpenFailure {
  const char* name;
  char letter;  // C holds the image; nothing is bound to Q
  Image image;
  Op faultOp;
  std::uint32_t faultError;  // 0: no fault planned
  std::vector<TraceEvent> reports;
  bool handleLeftOpen;
  bool geometrySet;
};

// gtest prints the case by its name rather than its bytes.
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

const OpenFailure kOpenFailures[] = {
    {"UnknownDriveFailsAtCreateFile",
     'Q',
     Image::kEmpty,
     Op::kOpen,
     0,
     {R::Error("InitializeGetFATFile - CreateFile", kErrorFileNotFound)},
     false,
     false},
    {"RefusedOpenCarriesTheSystemError",
     'C',
     Image::kFat16,
     Op::kOpen,
     kErrorAccessDenied,
     {R::Error("InitializeGetFATFile - CreateFile", kErrorAccessDenied)},
     false,
     false},
    {"BootSectorSeekFails",
     'C',
     Image::kFat16,
     Op::kSeek,
     kErrorSeek,
     {R::Status(kErrorSeek, ""), R::Status(0, "ReadBPB - ReadSectors"),
      R::Status(0, "InitializeVolData - ReadBPB"),
      R::Status(0, "InitializeGetFATFile - InitializeVolData")},
     true,
     false},
    {"BootSectorReadFails",
     'C',
     Image::kFat16,
     Op::kRead,
     kErrorReadFault,
     {R::Status(kErrorReadFault, "ReadSectors - ReadFile"), R::Status(0, "ReadBPB - ReadSectors"),
      R::Status(0, "InitializeVolData - ReadBPB"),
      R::Status(0, "InitializeGetFATFile - InitializeVolData")},
     true,
     false},
    {"EmptyVolumeFailsItsBootSectorRead",
     'C',
     Image::kEmpty,
     Op::kOpen,
     0,
     {R::Status(0, "ReadSectors - ReadFile : Error - past EOF"),
      R::Status(0, "ReadBPB - ReadSectors"), R::Status(0, "InitializeVolData - ReadBPB"),
      R::Status(0, "InitializeGetFATFile - InitializeVolData")},
     true,
     false},
    {"Fat12IsRefusedWithTheHandleLeftOpen",
     'C',
     Image::kFat12,
     Op::kOpen,
     0,
     {R::Status(0, "Error - The file system is FAT12"), R::Status(0, "InitializeVolData - ReadBPB"),
      R::Status(0, "InitializeGetFATFile - InitializeVolData")},
     true,
     false},
    {"FatCopyCannotBeReserved",
     'C',
     Image::kFat16,
     Op::kAllocPages,
     kErrorNotEnoughMemory,
     {R::Error("InitGlobals - VirtualAlloc", kErrorNotEnoughMemory),
      R::Status(0, "InitializeGetFATFile - InitializeGlobalFAT")},
     true,
     true},
    {"FatOfNoSectorsCannotBeReserved",
     'C',
     Image::kNoFatSectors,
     Op::kOpen,
     0,
     {R::Error("InitGlobals - VirtualAlloc", kErrorInvalidParameter),
      R::Status(0, "InitializeGetFATFile - InitializeGlobalFAT")},
     true,
     true},
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailureTest, FailsWithItsEventsAndTheClosingReleasesEverything) {
  const OpenFailure& c = GetParam();
  MemoryPlatform platform;
  switch (c.image) {
    case Image::kFat16:
      platform.SetImage('C', Fat16Image());
      break;
    case Image::kEmpty:
      platform.SetImage('C', {});
      break;
    case Image::kFat12:
      platform.SetImage('C', Fat12Image());
      break;
    case Image::kNoFatSectors:
      platform.SetImage('C', NoFatSectorsImage());
      break;
  }
  FaultInjector faults;
  if (c.faultError != 0) {
    faults.FailNth(c.faultOp, 1, c.faultError);
  }
  TraceRecorder trace;
  EXPECT_EQ(InitializeGetFATFileExtents(c.letter), 0);
  EXPECT_EQ(trace.Reports(), c.reports) << trace.Dump();
  EXPECT_EQ(faults.Fired(), c.faultError != 0);

  EXPECT_EQ(VolData.hVolume != kInvalidHandle, c.handleLeftOpen);
  EXPECT_EQ(platform.OpenHandles(), c.handleLeftOpen ? 1u : 0u);
  EXPECT_EQ(VolData.pFatBuffer, nullptr);
  EXPECT_EQ(platform.OutstandingPages(), 0u);
  EXPECT_EQ(VolData.BytesPerSector != 0 && VolData.SectorsPerCluster == 2, c.geometrySet);

  ExpectAllReleasedAfterExit(platform);
  EXPECT_EQ(platform.closes, c.handleLeftOpen ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Opening, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const ::testing::TestParamInfo<OpenFailure>& p) {
                           return std::string(p.param.name);
                         });

TEST(OpenVolumeTest, ClosingWithNothingOpenReleasesNothing) {
  MemoryPlatform platform;
  ExitGetFATFileExtents();
  ExitGetFATFileExtents();
  EXPECT_EQ(platform.closes, 0);
  EXPECT_EQ(platform.badFrees, 0);

  platform.SetImage('C', Fat16Image());
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  ExitGetFATFileExtents();
  ExitGetFATFileExtents();  // a second closing right after the first
  EXPECT_EQ(platform.closes, 1);
  EXPECT_EQ(platform.badFrees, 0);
  EXPECT_EQ(platform.OutstandingPages(), 0u);
}

TEST(OpenVolumeTest, ClosingKeepsTheGeometry) {
  MemoryPlatform platform;
  platform.SetImage('C', Fat16Image());
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  const std::uint32_t limit = VolData.ClusterLimit;
  const std::uint32_t firstClusterSector = VolData.FirstClusterSector;
  ASSERT_EQ(limit, kFewestFat16Clusters + 2);
  ExitGetFATFileExtents();
  EXPECT_EQ(VolData.ClusterLimit, limit);
  EXPECT_EQ(VolData.FirstClusterSector, firstClusterSector);
  EXPECT_EQ(VolData.BytesPerSector, 512);
  EXPECT_EQ(VolData.SectorsPerCluster, 2);
}

TEST(OpenVolumeTest, NextOpeningReadsItsBootSectorWithTheLastSectorSize) {
  MemoryPlatform platform;
  platform.SetImage('D', CraftedVolume::Fat32({.clusters = 2000, .bytesPerSector = 4096}).bytes);
  platform.SetImage('C', Fat16Image());
  ASSERT_EQ(InitializeGetFATFileExtents('D'), 1);
  ExitGetFATFileExtents();
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  ExitGetFATFileExtents();
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  ASSERT_EQ(platform.reads.size(), 3u);
  EXPECT_EQ(platform.reads[0].count, 512u);   // the first read of the process
  EXPECT_EQ(platform.reads[1].count, 4096u);  // the sector size that D left
  EXPECT_EQ(platform.reads[2].count, 512u);
  EXPECT_EQ(VolData.BytesPerSector, 512);
  EXPECT_EQ(VolData.IsFAT32, 0);
  ExpectAllReleasedAfterExit(platform);
}

// An opening made while a volume is open gives the earlier handle and FAT
// block back first, however the earlier or the new opening ended.
struct ReopenCase {
  const char* name;
  char first;   // C: a FAT16 volume; T: FAT12, refused with its handle open
  char second;  // C, D: good volumes; Q: no such drive
  int secondResult;
};

void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }

const ReopenCase kReopenCases[] = {
    {"OpenVolumeIsReplacedByTheNewOne", 'C', 'D', 1},
    {"SameVolumeOpenedTwice", 'C', 'C', 1},
    {"OpenVolumeIsReleasedWhenTheNewOpeningFails", 'C', 'Q', 0},
    {"HandleOfARefusedOpeningIsClosed", 'T', 'C', 1},
};

class ReopenTest : public ::testing::TestWithParam<ReopenCase> {};

TEST_P(ReopenTest, EarlierHandleAndBlockAreGivenBackFirst) {
  const ReopenCase& c = GetParam();
  MemoryPlatform platform;
  platform.SetImage('C', Fat16Image());
  platform.SetImage('D', CraftedVolume::Fat32({.clusters = 500}).bytes);
  platform.SetImage('T', Fat12Image());
  InitializeGetFATFileExtents(c.first);
  ASSERT_EQ(platform.OpenHandles(), 1u);
  EXPECT_EQ(InitializeGetFATFileExtents(c.second), c.secondResult);
  EXPECT_EQ(platform.closes, 1);
  EXPECT_EQ(platform.OpenHandles(), c.secondResult == 1 ? 1u : 0u);
  EXPECT_EQ(platform.OutstandingPages(), c.secondResult == 1 ? 1u : 0u);
  EXPECT_EQ(platform.badFrees, 0);
  ExpectAllReleasedAfterExit(platform);
}

INSTANTIATE_TEST_SUITE_P(Opening, ReopenTest, ::testing::ValuesIn(kReopenCases),
                         [](const ::testing::TestParamInfo<ReopenCase>& p) {
                           return std::string(p.param.name);
                         });

// --- The trace hook --------------------------------------------------------

struct Collected {
  std::vector<TraceEvent> events;
  std::vector<void*> contexts;
};

void CollectingSink(const FATEXTENTS_TRACE_EVENT* event, void* context) {
  auto* collected = static_cast<Collected*>(context);
  collected->events.push_back(TraceEvent{event->Shape, event->Code, event->Text});
  collected->contexts.push_back(context);
}

TEST(TraceHookTest, SinkReceivesEveryShapeWithItsContext) {
  Collected collected;
  SetDebugTraceSink(CollectingSink, &collected);
  DebugTrace::Entry("ReadBPB");
  DebugTrace::Status(1, "information");
  DebugTrace::Status(0xC0000005u, "");  // a 32-bit system code
  DebugTrace::Error("step - call", -1);
  DebugTrace::Text("plain");
  DebugTrace::Formatted("path %s found", "C:\\DIR");
  DebugTrace::Exit();
  SetDebugTraceSink(nullptr, nullptr);
  EXPECT_EQ(collected.events,
            (std::vector<TraceEvent>{R::Entry("ReadBPB"), R::Status(1, "information"),
                                     R::Status(static_cast<int>(0xC0000005u), ""),
                                     R::Error("step - call", -1), R::Text("plain"),
                                     R::Formatted("path C:\\DIR found"), R::Exit()}));
  EXPECT_EQ(collected.contexts, std::vector<void*>(7, &collected));
}

TEST(TraceHookTest, NullSinkStopsTheEvents) {
  MemoryPlatform platform;
  Collected collected;
  SetDebugTraceSink(CollectingSink, &collected);
  SetDebugTraceSink(nullptr, nullptr);
  // A failing opening emits events; with no sink they go nowhere.
  EXPECT_EQ(InitializeGetFATFileExtents('Q'), 0);
  DebugTrace::Formatted("%s", "x");
  EXPECT_TRUE(collected.events.empty());
}

TEST(TraceHookTest, LongFormattedTextIsCutInsideItsBuffer) {
  Collected collected;
  SetDebugTraceSink(CollectingSink, &collected);
  const std::string argument(2000, 'A');
  DebugTrace::Formatted("<%s>", argument.c_str());
  SetDebugTraceSink(nullptr, nullptr);
  ASSERT_EQ(collected.events.size(), 1u);
  const std::string& text = collected.events[0].text;
  EXPECT_GT(text.size(), 100u);
  EXPECT_LT(text.size(), argument.size());
  EXPECT_EQ(text.substr(0, 4), "<AAA");
}

}  // namespace
}  // namespace fatextents::testing
