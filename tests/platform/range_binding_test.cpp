// A drive letter bound to a window of a larger file (BindDriveLetterRange):
// a real volume placed inside a disk image gives the lists of the bare
// volume, reads stop at the window's end as at a device's, and windows that
// cannot be read are refused at the binding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatextents.h"
#include "platform/platform.h"
#include "support/memory_platform.h"
#include "support/mtools_image.h"
#include "volume/sector_reader.h"

namespace fatextents::testing {
namespace {

using R = TraceRecorder;

constexpr char kDisk = 'W';
constexpr char kBare = 'V';

// Native platform and a fresh volume record around each test.
class RangeBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetPlatform(NativePlatform());
    VolData = VOL_DATA{};
  }
  void TearDown() override {
    ExitGetFATFileExtents();
    BindDriveLetter(kDisk, nullptr);
    BindDriveLetter(kBare, nullptr);
    SetPlatform(previous_);
    VolData = VOL_DATA{};
  }
  const PlatformOps& native = NativePlatform();

 private:
  PlatformOps previous_{};
};

// Writes bytes at offset of a file, creating it.
bool WriteAt(const std::string& path, std::uint64_t offset, const std::uint8_t* bytes,
             std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  while (ok && size > 0) {
    const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    ok = put > 0;
    if (ok) {
      bytes += put;
      size -= static_cast<std::size_t>(put);
      offset += static_cast<std::uint64_t>(put);
    }
  }
  return ::close(fd) == 0 && ok;
}

// A byte of the filler around a volume: never a boot sector, and different
// at every offset, so that a read outside the window shows.
std::uint8_t FillerByte(std::uint64_t offset) {
  return static_cast<std::uint8_t>(0x5A ^ (offset * 31) ^ (offset >> 9));
}

std::vector<std::uint8_t> Filler(std::uint64_t from, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = FillerByte(from + i);
  }
  return bytes;
}

std::vector<MtoolsRun> RunsOf(const std::string& path, std::uint32_t* pCluster) {
  FILE_LIST_HEADER* list = nullptr;
  std::uint32_t cluster = 0;
  std::vector<MtoolsRun> runs;
  if (GetFATFileExtents(path.c_str(), &list, &cluster) != 1) {
    *pCluster = 0xFFFFFFFFu;
    return runs;
  }
  for (std::uint32_t i = 0; i < list->EntryCount; ++i) {
    runs.push_back(
        {FILE_LIST_ENTRIES(list)[i].StartCluster, FILE_LIST_ENTRIES(list)[i].ClusterCount});
  }
  FreeMemory(list);
  *pCluster = cluster;
  return runs;
}

std::string OnDrive(char drive, const std::string& imagePath) {
  std::string path = std::string(1, drive) + ":" + imagePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

struct PlacedVolumeCase {
  const char* what;
  int fatBits;
  std::uint32_t sizeKiB;
  std::uint64_t offset;  // of the volume inside the disk image
  bool toTheEnd;         // bound with length 0
};

// Offsets a partition table would give: 1 MiB, and an odd number of 512-byte
// sectors past 4 GiB (the disk image is sparse there).
const PlacedVolumeCase kPlacedVolumes[] = {
    {"fat16_at_1_MiB", 16, 8192, std::uint64_t{1} << 20, false},
    {"fat16_past_4_GiB_to_the_end", 16, 8192, (std::uint64_t{1} << 32) + 63 * 512, true},
    {"fat32_at_1_MiB", 32, 34000, std::uint64_t{1} << 20, false},
};

void PrintTo(const PlacedVolumeCase& c, std::ostream* os) { *os << c.what; }

class PlacedVolumeTest : public RangeBindingTest,
                         public ::testing::WithParamInterface<PlacedVolumeCase> {};

TEST_P(PlacedVolumeTest, ListsEqualTheBareVolumesAndMshowfat) {
  const PlacedVolumeCase& c = GetParam();
  MtoolsImage image({.fatBits = c.fatBits, .sizeKiB = c.sizeKiB});
  ASSERT_TRUE(image.ok()) << image.error();
  const std::string piece(1536, 'p');
  ASSERT_TRUE(image.Mkdir("/Sub Directory")) << image.error();
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(image.Write("/Sub Directory/piece " + std::to_string(i) + ".bin", piece));
  }
  for (int i = 0; i < 6; i += 2) {
    ASSERT_TRUE(image.Delete("/Sub Directory/piece " + std::to_string(i) + ".bin"));
  }
  ASSERT_TRUE(image.Write("/Sub Directory/Fragmented Long Name.dat", std::string(9000, 'f')));
  ASSERT_TRUE(image.Write("/EMPTY.TXT", ""));
  std::vector<MtoolsEntry> tree;
  ASSERT_TRUE(image.ListTree(&tree)) << image.error();
  ASSERT_GE(tree.size(), 6u);

  // The disk: filler, the volume, filler after it (cut off by the window
  // unless it runs to the end).
  const std::vector<std::uint8_t> volume = image.Bytes();
  const std::string disk = image.directory() + "/disk.img";
  const std::vector<std::uint8_t> before = Filler(0, 64 * 1024);
  const std::vector<std::uint8_t> after = Filler(c.offset + volume.size(), 64 * 1024);
  ASSERT_TRUE(WriteAt(disk, 0, before.data(), before.size()));
  ASSERT_TRUE(WriteAt(disk, c.offset - 512, before.data(), 512));
  ASSERT_TRUE(WriteAt(disk, c.offset, volume.data(), volume.size()));
  if (!c.toTheEnd) {
    ASSERT_TRUE(WriteAt(disk, c.offset + volume.size(), after.data(), after.size()));
  }

  ASSERT_EQ(BindDriveLetterRange(kDisk, disk.c_str(), c.offset, c.toTheEnd ? 0 : volume.size()), 1);
  ASSERT_EQ(BindDriveLetter(kBare, image.path().c_str()), 1);
  for (const MtoolsEntry& entry : tree) {
    SCOPED_TRACE(entry.longPath);
    std::vector<MtoolsRun> expected;
    ASSERT_TRUE(image.ShowFat(entry.longPath, &expected)) << image.error();
    ASSERT_EQ(InitializeGetFATFileExtents(kBare), 1);
    std::uint32_t bareCluster = 0;
    const std::vector<MtoolsRun> bare = RunsOf(OnDrive(kBare, entry.longPath), &bareCluster);
    ASSERT_EQ(InitializeGetFATFileExtents(kDisk), 1);
    for (const std::string& path : {entry.longPath, entry.shortPath}) {
      std::uint32_t cluster = 0;
      EXPECT_EQ(RunsOf(OnDrive(kDisk, path), &cluster), bare) << path;
      EXPECT_EQ(cluster, bareCluster) << path;
    }
    if (!expected.empty()) {
      EXPECT_EQ(bare, expected);
    } else {
      EXPECT_EQ(bare, (std::vector<MtoolsRun>{{0, 1}}));  // an empty file
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MkfsAndMtools, PlacedVolumeTest, ::testing::ValuesIn(kPlacedVolumes),
                         [](const ::testing::TestParamInfo<PlacedVolumeCase>& p) {
                           return std::string(p.param.what);
                         });

class WindowReadTest : public RangeBindingTest {
 protected:
  void SetUp() override {
    RangeBindingTest::SetUp();
    char dir[] = "/tmp/fatextents-window-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/disk.img";
    const std::vector<std::uint8_t> bytes = Filler(0, kFileBytes);
    ASSERT_TRUE(WriteAt(path_, 0, bytes.data(), bytes.size()));
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
    RangeBindingTest::TearDown();
  }

  // Seeks to position and reads count bytes through the native table.
  std::vector<std::uint8_t> ReadThrough(VolumeHandle handle, std::uint64_t position,
                                        std::uint32_t count) {
    auto high = static_cast<std::uint32_t>(position >> 32);
    EXPECT_NE(native.SeekVolume(handle, static_cast<std::uint32_t>(position), &high),
              kInvalidSetFilePointer);
    std::vector<std::uint8_t> buffer(count, 0xEE);
    std::uint32_t delivered = 0xDEAD;
    EXPECT_EQ(native.ReadVolume(handle, buffer.data(), count, &delivered), 1);
    EXPECT_LE(delivered, count);
    buffer.resize(std::min(delivered, count));
    return buffer;
  }

  static constexpr std::size_t kFileBytes = 16 * 1024;
  std::string dir_;
  std::string path_;
};

TEST_F(WindowReadTest, ReadsStopAtTheWindowsEndAsAtADevicesEnd) {
  constexpr std::uint64_t kOffset = 3000;
  constexpr std::uint64_t kLength = 4096;
  ASSERT_EQ(BindDriveLetterRange(kDisk, path_.c_str(), kOffset, kLength), 1);
  const VolumeHandle handle = native.OpenVolume("\\\\.\\W:");
  ASSERT_NE(handle, kInvalidHandle);
  // Inside the window, the bytes of the file at the window's offset on.
  EXPECT_EQ(ReadThrough(handle, 0, 1024), Filler(kOffset, 1024));
  // Across its end: what lies before the end.
  EXPECT_EQ(ReadThrough(handle, 3584, 1024), Filler(kOffset + 3584, 512));
  // At and past its end, and far past it: nothing, and no failure.
  EXPECT_EQ(ReadThrough(handle, kLength, 512), std::vector<std::uint8_t>{});
  EXPECT_EQ(ReadThrough(handle, std::uint64_t{1} << 40, 512), std::vector<std::uint8_t>{});
  // A read moves the position on by what it delivered, as ReadFile does.
  EXPECT_EQ(ReadThrough(handle, 1000, 100), Filler(kOffset + 1000, 100));
  std::vector<std::uint8_t> next(100);
  std::uint32_t delivered = 0;
  ASSERT_EQ(native.ReadVolume(handle, next.data(), 100, &delivered), 1);
  EXPECT_EQ(next, Filler(kOffset + 1100, 100));
  native.CloseVolume(handle);
}

TEST_F(WindowReadTest, WindowToTheEndStopsAtTheFilesEnd) {
  ASSERT_EQ(BindDriveLetterRange(kDisk, path_.c_str(), 10000, 0), 1);
  const VolumeHandle handle = native.OpenVolume("\\\\.\\W:");
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_EQ(ReadThrough(handle, 6000, 1024), Filler(16000, kFileBytes - 16000));
  EXPECT_EQ(ReadThrough(handle, kFileBytes, 512), std::vector<std::uint8_t>{});
  native.CloseVolume(handle);
}

// The library's own read past the end of a window: a failure that delivered
// nothing, with the trace the end of a device gives.
TEST_F(WindowReadTest, SectorReadPastTheWindowFailsAtTheEndOfTheDevice) {
  ASSERT_EQ(BindDriveLetterRange(kDisk, path_.c_str(), 512, 2048), 1);
  VolData.hVolume = native.OpenVolume("\\\\.\\W:");
  ASSERT_NE(VolData.hVolume, kInvalidHandle);
  VolData.BytesPerSector = 512;
  std::vector<std::uint8_t> sector(512, 0xEE);
  TraceRecorder trace;
  EXPECT_EQ(ReadSectors(VolData.hVolume, 3, 1, sector.data()), 1);
  EXPECT_EQ(sector, Filler(512 + 3 * 512, 512));
  EXPECT_EQ(trace.Reports(), std::vector<TraceEvent>{});
  EXPECT_EQ(ReadSectors(VolData.hVolume, 4, 1, sector.data()), 0);
  EXPECT_EQ(trace.Reports(),
            (std::vector<TraceEvent>{R::Status(0, "ReadSectors - ReadFile : Error - past EOF")}));
}

TEST_F(WindowReadTest, WindowWithoutABootSectorDoesNotOpen) {
  // The filler is no FAT volume, and a window past the file's end is empty.
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1} << 30}) {
    ASSERT_EQ(BindDriveLetterRange(kDisk, path_.c_str(), offset, 0), 1);
    TraceRecorder trace;
    EXPECT_EQ(InitializeGetFATFileExtents(kDisk), 0) << offset;
    EXPECT_TRUE(trace.Contains(R::Status(0, "InitializeGetFATFile - InitializeVolData")))
        << trace.Dump();
    ExitGetFATFileExtents();
  }
}

TEST_F(RangeBindingTest, WindowsThatCannotBeReadAreRefused) {
  constexpr std::uint64_t kMax = INT64_MAX;
  EXPECT_EQ(BindDriveLetterRange(kDisk, "", 0, 0), 0);
  EXPECT_EQ(BindDriveLetterRange('\0', "/tmp/disk.img", 0, 0), 0);
  EXPECT_EQ(BindDriveLetterRange(kDisk, "/tmp/disk.img", kMax + 1, 0), 0);
  EXPECT_EQ(BindDriveLetterRange(kDisk, "/tmp/disk.img", kMax - 10, 11), 0);
  EXPECT_EQ(BindDriveLetterRange(kDisk, "/tmp/disk.img", 0, kMax + 1), 0);
  // The last byte of the window at 2^63 - 1 still has a file offset.
  EXPECT_EQ(BindDriveLetterRange(kDisk, "/tmp/disk.img", kMax - 10, 10), 1);
  EXPECT_EQ(BindDriveLetterRange(kDisk, nullptr, 5, 5), 1);  // removes it
  TraceRecorder trace;
  EXPECT_EQ(InitializeGetFATFileExtents(kDisk), 0);
  EXPECT_EQ(
      trace.Reports(),
      (std::vector<TraceEvent>{R::Error("InitializeGetFATFile - CreateFile", kErrorFileNotFound)}));
}

}  // namespace
}  // namespace fatextents::testing
