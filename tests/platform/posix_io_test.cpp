// The POSIX platform layer's reads and seeks: reads of the whole count that
// stop at the end, seeks past 4 GiB, failures and their last errors, and
// page buffers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/vol_data.h"
#include "platform/posix/volume_io.h"
#include "support/crafted_volume.h"
#include "support/memory_platform.h"
#include "support/posix_fixture.h"
#include "volume/fat_table.h"
#include "volume/sector_reader.h"

namespace fatextents::testing {
namespace {

using R = TraceRecorder;

TEST_F(PosixPlatformTest, ReadDeliversTheWholeCountAndStopsAtTheEnd) {
  std::vector<std::uint8_t> sent(std::size_t{256} * 1024);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    sent[i] = static_cast<std::uint8_t>(i * 13 + (i >> 10));
  }
  const std::string path = dir.File("pattern.img");
  WriteFile(path, sent);
  ASSERT_EQ(BindDriveLetter('S', path.c_str()), 1);
  const VolumeHandle handle = native.OpenVolume("\\\\.\\S:");
  ASSERT_NE(handle, kInvalidHandle);

  std::vector<std::uint8_t> received(sent.size() + 4096, 0xEE);
  std::uint32_t delivered = 0;
  EXPECT_EQ(native.ReadVolume(handle, received.data(), 200 * 1024, &delivered), 1);
  EXPECT_EQ(delivered, 200u * 1024);
  // Asking for more than is left stops at the end with what there was.
  std::uint32_t rest = 0;
  EXPECT_EQ(native.ReadVolume(handle, received.data() + delivered, 100 * 1024, &rest), 1);
  EXPECT_EQ(rest, 56u * 1024);
  std::uint32_t none = 7;
  EXPECT_EQ(native.ReadVolume(handle, received.data(), 512, &none), 1);
  EXPECT_EQ(none, 0u);
  native.CloseVolume(handle);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), received.begin()));
}

TEST_F(PosixPlatformTest, SeekBeyond4GiBOnASparseImage) {
  const std::string path = dir.File("sparse.img");
  constexpr std::uint64_t kSector = (std::uint64_t{1} << 23) + 3;  // 4 GiB + 1536 bytes
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>((kSector + 8) * 512)), 0);
    const char marker[] = "beyond four gibibytes";
    ASSERT_EQ(::pwrite(fd, marker, sizeof marker, static_cast<off_t>(kSector * 512)),
              static_cast<ssize_t>(sizeof marker));
    // The same sector 4 GiB lower holds zeros: a narrowed offset reads them.
    ::close(fd);
  }
  ASSERT_EQ(BindDriveLetter('S', path.c_str()), 1);
  VolData.hVolume = native.OpenVolume("\\\\.\\S:");
  ASSERT_NE(VolData.hVolume, kInvalidHandle);

  std::uint32_t high = 1;
  EXPECT_EQ(native.SeekVolume(VolData.hVolume, 1536, &high), 1536u);
  EXPECT_EQ(high, 1u);

  VolData.BytesPerSector = 512;
  std::vector<char> sector(512, 'x');
  ASSERT_EQ(ReadSectors(VolData.hVolume, static_cast<std::uint32_t>(kSector), 1, sector.data()), 1);
  EXPECT_STREQ(sector.data(), "beyond four gibibytes");
}

TEST_F(PosixPlatformTest, SeekFailuresSetTheLastError) {
  std::uint32_t high = 0x80000000u;  // an offset of 2^63 or more
  const std::string path = SmallImage(dir);
  ASSERT_EQ(BindDriveLetter('S', path.c_str()), 1);
  const VolumeHandle handle = native.OpenVolume("\\\\.\\S:");
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_EQ(native.SeekVolume(handle, 0, &high), kInvalidSetFilePointer);
  EXPECT_EQ(native.LastError(), kErrorNegativeSeek);
  native.CloseVolume(handle);
  high = 0;
  EXPECT_EQ(native.SeekVolume(kInvalidHandle, 0, &high), kInvalidSetFilePointer);
  EXPECT_EQ(native.LastError(), kErrorInvalidHandle);
}

TEST_F(PosixPlatformTest, ReadErrorFailsTheBootSectorRead) {
  // A directory is no volume and is not bound; the process's own memory is a
  // regular file whose offset 0, an address never mapped, fails to read.
  ASSERT_EQ(BindDriveLetter('X', dir.File("").c_str()), 0);
  EXPECT_EQ(native.OpenVolume("\\\\.\\X:"), kInvalidHandle);
  ASSERT_EQ(BindDriveLetter('X', "/proc/self/mem"), 1);
  TraceRecorder trace;
  EXPECT_EQ(InitializeGetFATFileExtents('X'), 0);
  const std::vector<TraceEvent> reports = trace.Reports();
  ASSERT_FALSE(reports.empty()) << trace.Dump();
  EXPECT_EQ(reports[0].text, "ReadSectors - ReadFile");
  EXPECT_NE(reports[0].code, 0);
  EXPECT_EQ(reports.back(), R::Status(0, "InitializeGetFATFile - InitializeVolData"));
}

TEST_F(PosixPlatformTest, LastErrorBelongsToItsThread) {
  EXPECT_EQ(native.OpenVolume("\\\\.\\Z:"), kInvalidHandle);
  ASSERT_EQ(native.LastError(), kErrorFileNotFound);
  std::uint32_t seenByOther = 99;
  std::uint32_t afterOther = 99;
  std::thread other([&] {
    seenByOther = native.LastError();
    std::uint32_t high = 0;
    native.SeekVolume(-1, 0, &high);  // fails in this thread only
    afterOther = native.LastError();
  });
  other.join();
  EXPECT_EQ(seenByOther, kErrorSuccess);
  EXPECT_EQ(afterOther, kErrorInvalidHandle);
  EXPECT_EQ(native.LastError(), kErrorFileNotFound);
}

TEST_F(PosixPlatformTest, PageBuffersAreZeroFilledAndNullForNoBytes) {
  EXPECT_EQ(native.AllocPages(0), nullptr);
  EXPECT_EQ(native.LastError(), kErrorInvalidParameter);
  // Twice over: the second time small blocks given back the first time are
  // handed out again, and must come back cleared.
  for (int round = 0; round < 2; ++round) {
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{4096}, std::size_t{70000}, std::size_t{1} << 20}) {
      auto* block = static_cast<std::uint8_t*>(native.AllocPages(size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u);
      EXPECT_EQ(std::vector<std::uint8_t>(block, block + size), std::vector<std::uint8_t>(size, 0))
          << round << " " << size;
      std::memset(block, 0xA5, size);  // every byte writable
      native.FreePages(block);
    }
  }
  // Blocks of a huge page or more start on one, and go back whole: no page
  // of the mapping, its header's below the block included, is left.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  for (const std::size_t size : {kHuge, 2 * kHuge + 3}) {
    auto* block = static_cast<std::uint8_t*>(native.AllocPages(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHuge, 0u) << size;
    EXPECT_EQ(block[0] | block[size - 1], 0);
    std::memset(block, 0xA5, size);
    native.FreePages(block);
    unsigned char resident[2] = {};
    EXPECT_NE(::mincore(block - 4096, 4096, resident), 0) << size;
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_NE(::mincore(block + (size - 1) / 4096 * 4096, 4096, resident), 0) << size;
  }
  // Two blocks held at once, as a walk holds its buffers, both cleared.
  auto* first = static_cast<std::uint8_t*>(native.AllocPages(512));
  auto* second = static_cast<std::uint8_t*>(native.AllocPages(512));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::vector<std::uint8_t>(second, second + 512), std::vector<std::uint8_t>(512, 0));
  native.FreePages(first);
  native.FreePages(second);
  native.FreePages(nullptr);
}

}  // namespace
}  // namespace fatextents::testing
