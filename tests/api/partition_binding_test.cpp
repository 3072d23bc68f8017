// BindDriveLetterPartition on whole-disk images that sfdisk partitions:
// the volume it binds is the one sfdisk says lies there, and the same
// partition's bytes bound by range answer the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/disk_image.h"
#include "support/list_runs.h"
#include "support/memory_platform.h"
#include "support/mtools_image.h"
#include "support/posix_fixture.h"

namespace fatextents::testing {
namespace {

struct Volume {
  std::uint32_t serial = 0;
  std::vector<ListRun> runs;  // of \FILE.BIN
};

// What the bound letter opens: its serial number and the runs of the one
// file every volume here holds.
bool OpenBound(char letter, Volume* volume) {
  if (InitializeGetFATFileExtents(letter) != 1) {
    ExitGetFATFileExtents();
    return false;
  }
  FATEXTENTS_VOLUME_FACTS facts{};
  facts.Size = sizeof facts;
  EXPECT_EQ(GetFATVolumeFacts(&facts), 1);
  volume->serial = facts.SerialNumber;
  FILE_LIST_HEADER* list = nullptr;
  std::uint32_t cluster = 0;
  const std::string path = std::string(1, letter) + ":\\FILE.BIN";
  EXPECT_EQ(GetFATFileExtents(path.c_str(), &list, &cluster), 1);
  if (list != nullptr) {
    volume->runs = Runs(list);
    FreeMemory(list);
  }
  ExitGetFATFileExtents();
  return true;
}

class PartitionBinding : public PosixPlatformTest {
 protected:
  // A FAT volume with \FILE.BIN and this serial, as a file of its own.
  std::string MakeVolume(int fatBits, std::uint32_t sizeKiB, const char* serial,
                         const std::string& name) {
    std::string path = dir.File(name);
    std::string out;
    EXPECT_EQ(RunShell("mkfs.fat -C -F " + std::to_string(fatBits) + " -i " + serial + " " +
                           Quoted(path) + " " + std::to_string(sizeKiB),
                       &out),
              0)
        << out;
    std::ofstream(dir.File("file.bin")) << std::string(5000 + 1000 * fatBits, 'f');
    EXPECT_EQ(Mtools("mcopy", path, Quoted(dir.File("file.bin")) + " ::/FILE.BIN", &out), 0) << out;
    return path;
  }

  // A disk of the sfdisk script with each volume copied into its partition.
  std::string MakeDisk(const std::string& name, std::uint64_t bytes, const std::string& script,
                       const std::map<unsigned, std::string>& volumes) {
    std::string path = dir.File(name);
    EXPECT_EQ(MakeSfdiskDisk(path, bytes, script), "");
    std::map<unsigned, SfdiskPartition> partitions;
    EXPECT_TRUE(ListSfdiskPartitions(path, &partitions));
    for (const auto& [number, volume] : volumes) {
      EXPECT_EQ(partitions.count(number), 1u) << number;
      EXPECT_TRUE(CopyInto(volume, path, partitions[number].start * 512));
      offsets_[number] = partitions[number].start * 512;
    }
    return path;
  }

  std::map<unsigned, std::uint64_t> offsets_;
};

TEST_F(PartitionBinding, EachPartitionIsTheVolumeSfdiskPutsThere) {
  const std::string fat16 = MakeVolume(16, 16384, "16161616", "fat16.img");
  const std::string fat32 = MakeVolume(32, 40000, "32323232", "fat32.img");
  const std::string disk = MakeDisk("mbr.img", std::uint64_t{80} << 20,
                                    "label: dos\n"
                                    "start=2048, size=32768, type=6\n"
                                    "start=36864, size=4096, type=83\n"
                                    "start=40960, type=5\n"
                                    "start=43008, size=80000, type=c\n",
                                    {{1, fat16}, {5, fat32}});
  Volume expected16;
  Volume expected32;
  ASSERT_EQ(BindDriveLetter('X', fat16.c_str()), 1);
  ASSERT_TRUE(OpenBound('X', &expected16));
  ASSERT_EQ(BindDriveLetter('X', fat32.c_str()), 1);
  ASSERT_TRUE(OpenBound('X', &expected32));
  ASSERT_FALSE(expected16.runs.empty());

  for (const auto& [number, expected] :
       std::vector<std::pair<unsigned, Volume>>{{1, expected16}, {5, expected32}}) {
    SCOPED_TRACE(number);
    ASSERT_EQ(BindDriveLetterPartition('Y', disk.c_str(), number), 1);
    Volume got;
    ASSERT_TRUE(OpenBound('Y', &got));
    EXPECT_EQ(got.serial, expected.serial);
    EXPECT_EQ(got.runs, expected.runs);
    // The same bytes bound by range.
    ASSERT_EQ(BindDriveLetterRange('Z', disk.c_str(), offsets_[number], 0), 1);
    Volume byRange;
    ASSERT_TRUE(OpenBound('Z', &byRange));
    EXPECT_EQ(byRange.serial, expected.serial);
  }

  // A partition named by number is bound whatever it holds, as the
  // command's --partition takes it; the opening then finds no FAT volume.
  ASSERT_EQ(BindDriveLetterPartition('Y', disk.c_str(), 2), 1);
  EXPECT_EQ(InitializeGetFATFileExtents('Y'), 0);
  ExitGetFATFileExtents();

  TraceRecorder trace;
  // Two FAT partitions: 0 cannot choose. 3 is the extended one, 9 is not
  // there.
  for (const unsigned refused : {0u, 3u, 9u}) {
    SCOPED_TRACE(refused);
    trace.Clear();
    ASSERT_EQ(BindDriveLetter('Y', fat16.c_str()), 1);
    EXPECT_EQ(BindDriveLetterPartition('Y', disk.c_str(), refused), 0);
    EXPECT_FALSE(trace.Reports().empty());
    // The binding in force stays.
    Volume still;
    ASSERT_TRUE(OpenBound('Y', &still));
    EXPECT_EQ(still.serial, expected16.serial);
  }
  EXPECT_EQ(BindDriveLetterPartition('Y', nullptr, 1), 1);
  EXPECT_EQ(InitializeGetFATFileExtents('Y'), 0);
}

TEST_F(PartitionBinding, ZeroTakesTheOneFatPartitionOrTheBareVolume) {
  const std::string fat32 = MakeVolume(32, 40000, "0A0B0C0D", "fat32.img");
  const std::string gpt =
      MakeDisk("gpt.img", std::uint64_t{64} << 20,
               "label: gpt\n"
               "start=2048, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
               "start=8192, size=80000, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
               {{2, fat32}});
  for (const std::string& path : {gpt, fat32}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(BindDriveLetterPartition('X', path.c_str(), 0), 1);
    Volume got;
    ASSERT_TRUE(OpenBound('X', &got));
    EXPECT_EQ(got.serial, 0x0A0B0C0Du);
    EXPECT_FALSE(got.runs.empty());
  }
}

TEST_F(PartitionBinding, WhatIsNoDiskIsRefusedWithoutWaiting) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = dir.File("empty.img");
  WriteFile(empty, {});
  for (const std::string& path : {fifo, empty, dir.File("missing.img"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(BindDriveLetterPartition('X', path.c_str(), 0), 0);
  }
}

}  // namespace
}  // namespace fatextents::testing
