// The system calls of the POSIX platform's volume reads, counted: a seek and
// a read cost one pread, inside a window as on a whole file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatextents.h"
#include "native_library.h"
#include "platform/platform.h"
#include "platform/posix/volume_io.h"
#include "support/crafted_volume.h"
#include "syscall_counter.h"
#include "volume/fat_table.h"
#include "volume/sector_reader.h"

namespace fatextents::testing {
namespace {

constexpr char kDrive = 'N';

class ReadSyscallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/fatextents-syscalls-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/disk.img";
    CraftedVolume volume = CraftedVolume::Fat16({.clusters = 200});
    volume.Chain({10, 11, 12, 40});
    volume.AddEntry(kRoot, "FILE    BIN", kAttrArchive, 10, 4 * 512);
    // The volume 1 MiB into the file, as a partition would lie.
    std::ofstream out(path_, std::ios::binary);
    out.seekp(kOffset);
    out.write(reinterpret_cast<const char*>(volume.bytes.data()),
              static_cast<std::streamsize>(volume.bytes.size()));
    volumeBytes_ = volume.bytes.size();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static constexpr std::uint64_t kOffset = 1 << 20;
  std::string dir_;
  std::string path_;
  std::size_t volumeBytes_ = 0;

 private:
  NativeLibrary library_{kDrive};
};

// Without this, the zeros below would prove nothing.
TEST_F(ReadSyscallsTest, CounterSeesEveryKindOfCall) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  CountSyscallsOn(fd);
  char byte = 0;
  ASSERT_EQ(::lseek(fd, 1, SEEK_SET), 1);
  ASSERT_EQ(::read(fd, &byte, 1), 1);
  ASSERT_EQ(::pread(fd, &byte, 1, 0), 1);
  const SyscallCounts counts = CountedSyscalls();
  EXPECT_EQ(counts.seeks, 1);
  EXPECT_EQ(counts.reads, 1);
  EXPECT_EQ(counts.preads, 1);
  ::close(fd);
}

struct BindingCase {
  const char* what;
  bool window;
};

class ReadSyscallsPerBindingTest : public ReadSyscallsTest,
                                   public ::testing::WithParamInterface<BindingCase> {};

TEST_P(ReadSyscallsPerBindingTest, EachSectorReadIsOnePread) {
  if (GetParam().window) {
    ASSERT_EQ(BindDriveLetterRange(kDrive, path_.c_str(), kOffset, volumeBytes_), 1);
  } else {
    // The same volume as a file of its own.
    const std::string bare = dir_ + "/bare.img";
    std::ifstream in(path_, std::ios::binary);
    in.seekg(kOffset);
    std::vector<char> bytes(volumeBytes_);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(bare, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(BindDriveLetter(kDrive, bare.c_str()), 1);
  }
  ASSERT_EQ(InitializeGetFATFileExtents(kDrive), 1);
  CountSyscallsOn(PosixVolumeDescriptor(VolData.hVolume));

  std::vector<std::uint8_t> buffer(8 * 512);
  ASSERT_EQ(ReadSectors(VolData.hVolume, 0, 1, buffer.data()), 1);
  ASSERT_EQ(ReadSectors(VolData.hVolume, 5, 8, buffer.data()), 1);
  ASSERT_EQ(ReadCluster(VolData.hVolume, 12, 1, buffer.data()), 1);
  SyscallCounts counts = CountedSyscalls();
  EXPECT_EQ(counts.preads, 3);
  EXPECT_EQ(counts.Total(), 3);

  // A request with its first cluster known: the FAT read, nothing else on
  // the library's handle (the short-path service reads through its own).
  CountSyscallsOn(PosixVolumeDescriptor(VolData.hVolume));
  FILE_LIST_HEADER* list = nullptr;
  std::uint32_t cluster = 10;
  ASSERT_EQ(GetFATFileExtents("N:\\FILE.BIN", &list, &cluster), 1);
  EXPECT_EQ(list->EntryCount, 2u);
  FreeMemory(list);
  counts = CountedSyscalls();
  EXPECT_EQ(counts.preads, 1);
  EXPECT_EQ(counts.Total(), 1);
}

const BindingCase kBindings[] = {{"whole_file", false}, {"window", true}};

INSTANTIATE_TEST_SUITE_P(Posix, ReadSyscallsPerBindingTest, ::testing::ValuesIn(kBindings),
                         [](const ::testing::TestParamInfo<BindingCase>& p) {
                           return std::string(p.param.what);
                         });

}  // namespace
}  // namespace fatextents::testing
