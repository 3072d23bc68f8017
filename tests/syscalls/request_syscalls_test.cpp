// The system calls of one whole request, short path included, for a file
// three directories deep with 40 long-named neighbours in every directory
// on the way (the shape the benchmarks use), on FAT16 and FAT32 volumes
// made by mkfs.fat and mcopy. Counted once the letter's descriptors are open,
// as a host that makes many requests sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/vol_data.h"
#include "fatextents.h"
#include "native_library.h"
#include "platform/platform.h"
#include "platform/posix/volume_io.h"
#include "support/mtools_image.h"
#include "syscall_counter.h"

namespace fatextents::testing {
namespace {

constexpr char kDrive = 'R';
constexpr const char* kDirs[] = {"Level One", "Level Two", "Level Three"};
constexpr const char* kTarget = "R:\\Level One\\Level Two\\Level Three\\Target File.bin";

// The tree of the benchmarks' request images, copied in with one mcopy -s so
// that the clusters lie as they do there.
bool CopyRequestTree(MtoolsImage& image) {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(image.directory()) / "tree";
  fs::path level = source;
  for (const char* name : kDirs) {
    level /= name;
    fs::create_directories(level);
    for (int i = 0; i < 40; ++i) {
      char file[64];
      std::snprintf(file, sizeof file, "Neighbour file number %02d.txt", i);
      std::ofstream(level / file) << std::string(700, 'n');
    }
  }
  std::ofstream(level / "Target File.bin") << std::string(256 * 1024, 't');
  std::string output;
  const bool copied = image.Mtools({"mcopy", "-s", (source / kDirs[0]).string(), "::/"}, &output);
  fs::remove_all(source);
  return copied;
}

struct RequestCase {
  const char* what;
  MtoolsOptions options;
  // What a request may cost, at most. The short-path service: the boot
  // sector, the FAT block its walk needs (every FAT entry of these
  // directories lies in the FAT's first page) and each run of consecutive
  // directory clusters once: the root and, for each level, its first
  // cluster and the run of ten that mcopy gave it as it grew. The library:
  // the FAT with one read, and each directory cluster up to the one that
  // holds the name, one at a time, as its walk is defined (the root region
  // with one read on FAT16); its buffers come from blocks kept from the
  // request before, so no memory is mapped.
  int serviceBudget;
  int libraryBudget;
};

class RequestSyscallsTest : public ::testing::TestWithParam<RequestCase> {
 private:
  NativeLibrary library_{kDrive};
};

TEST_P(RequestSyscallsTest, AWholeRequestStaysWithinItsBudget) {
  MtoolsImage image(GetParam().options);
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(CopyRequestTree(image)) << image.error();
  ASSERT_EQ(BindDriveLetter(kDrive, image.path().c_str()), 1);
  ASSERT_EQ(InitializeGetFATFileExtents(kDrive), 1);
  const int libraryFd = PosixVolumeDescriptor(VolData.hVolume);

  // The first request opens the service's descriptor; the next ones find it.
  std::uint32_t expectedFirst = 0;
  for (int request = 0; request < 3; ++request) {
    SCOPED_TRACE(request);
    FILE_LIST_HEADER* pList = nullptr;
    std::uint32_t cluster = 0;
    CountSyscallsOn(kEveryDescriptor);
    ASSERT_EQ(GetFATFileExtents(kTarget, &pList, &cluster), 1);
    const SyscallCounts counts = CountedSyscalls();
    const int onLibraryHandle = ReadSideCallsOn(libraryFd);
    CountSyscallsOn(-1);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->EntryCount, 1u);  // 256 KiB copied into a fresh volume: one run
    FreeMemory(pList);
    if (request == 0) {
      expectedFirst = cluster;
      EXPECT_EQ(counts.opens, 1);
      continue;
    }
    EXPECT_EQ(cluster, expectedFirst);
    EXPECT_EQ(counts.opens, 0);
    EXPECT_EQ(counts.closes, 0);
    EXPECT_EQ(counts.reads + counts.seeks, 0) << "every read is one pread at its offset";
    EXPECT_EQ(counts.maps + counts.unmaps, 0);
    // No more than the budget, and no less than the FAT, the root and a
    // cluster for each level: without that floor the budget proves little.
    const int onServiceHandle = counts.preads - onLibraryHandle;
    EXPECT_GE(onLibraryHandle, 5);
    EXPECT_LE(onLibraryHandle, GetParam().libraryBudget);
    EXPECT_GE(onServiceHandle, 5);
    EXPECT_LE(onServiceHandle, GetParam().serviceBudget);
    EXPECT_LE(counts.Total(), GetParam().serviceBudget + GetParam().libraryBudget)
        << "preads " << counts.preads << " (" << onLibraryHandle
        << " on the library's handle), maps " << counts.maps << ", unmaps " << counts.unmaps;
  }

  // With its first cluster known, the walk is left out: the library reads
  // the FAT alone.
  FILE_LIST_HEADER* pList = nullptr;
  std::uint32_t cluster = expectedFirst;
  CountSyscallsOn(kEveryDescriptor);
  ASSERT_EQ(GetFATFileExtents(kTarget, &pList, &cluster), 1);
  EXPECT_EQ(ReadSideCallsOn(libraryFd), 1);
  const SyscallCounts known = CountedSyscalls();
  CountSyscallsOn(-1);
  FreeMemory(pList);
  EXPECT_EQ(known.maps + known.unmaps + known.opens + known.closes, 0);
}

// FAT16 of ~2^16 clusters of 512 bytes (a 128 KiB FAT), FAT32 just above the
// FAT16 limit.
const RequestCase kRequests[] = {
    {"fat16", {.fatBits = 16, .sizeKiB = 32 * 1024, .sectorsPerCluster = 1}, 9, 15},
    {"fat32", {.fatBits = 32, .sizeKiB = 40 * 1024, .sectorsPerCluster = 1}, 9, 15},
};

INSTANTIATE_TEST_SUITE_P(Posix, RequestSyscallsTest, ::testing::ValuesIn(kRequests),
                         [](const ::testing::TestParamInfo<RequestCase>& p) {
                           return std::string(p.param.what);
                         });

}  // namespace
}  // namespace fatextents::testing
