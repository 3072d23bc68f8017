// The library never writes to a volume. On Linux this is seen from outside:
// the open handle's access mode in /proc/self/fdinfo, and inotify on the
// image file, which reports how every descriptor of it was opened and closed
// (the library's own handle and the short-path service's alike), and the
// image's bytes, compared before and after a whole session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatextents.h"
#include "platform/platform.h"
#include "platform/posix/volume_io.h"
#include "support/crafted_volume.h"

namespace fatextents::testing {
namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The flags word of an open descriptor, as the kernel reports it.
// The process's descriptors open on path, as /proc/self/fd links them.
int DescriptorsOn(const std::string& path) {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path) {
      ++count;
    }
  }
  return count;
}

int FdFlags(int fd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
  std::string key;
  std::string value;
  while (in >> key >> value) {
    if (key == "flags:") {
      return static_cast<int>(std::stoul(value, nullptr, 8));
    }
  }
  return -1;
}

struct FileEvents {
  int opens = 0;
  int closedAfterReading = 0;
  int closedAfterWriting = 0;
  int modified = 0;
};

// Watches one file for the opens and closes of every descriptor of it.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
      inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY);
    }
  }
  ~FileWatch() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  bool ok() const { return fd_ >= 0; }

  // The events since the last call.
  FileEvents Take() {
    FileEvents events;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) {
        return events;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        events.opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        events.closedAfterReading += (event->mask & IN_CLOSE_NOWRITE) != 0 ? 1 : 0;
        events.closedAfterWriting += (event->mask & IN_CLOSE_WRITE) != 0 ? 1 : 0;
        events.modified += (event->mask & IN_MODIFY) != 0 ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_ = -1;
};

class ReadOnlyVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    // FAT16 by its cluster count as well, so that the short-path service
    // reads it as the library does.
    CraftedVolume v = CraftedVolume::Fat16({.clusters = 4100});
    v.AddEntry(kRoot, "DIR        ", kAttrDirectory, 10);
    v.Chain({10});
    v.AddEntry(10, "FILE    TXT", kAttrArchive, 20, 3 * 512);
    v.Chain({20, 21, 25});
    char dir[] = "/tmp/fatextents-readonly-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/volume.img";
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.bytes.data()),
               static_cast<std::streamsize>(v.bytes.size()));
    bytes_ = v.bytes;
    previous_ = SetPlatform(NativePlatform());
    VolData = VOL_DATA{};
    ASSERT_EQ(BindDriveLetter('Q', path_.c_str()), 1);
  }
  void TearDown() override {
    ExitGetFATFileExtents();
    BindDriveLetter('Q', nullptr);
    SetPlatform(previous_);
    VolData = VOL_DATA{};
    EXPECT_EQ(std::remove(path_.c_str()), 0);
    rmdir(dir_.c_str());
  }

  std::string dir_;
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  PlatformOps previous_{};
};

TEST_F(ReadOnlyVolume, WholeSessionOpensForReadingOnlyAndChangesNoByte) {
  // The access time set back before the modification time, where a read on
  // a relatime mount would move it on: neither descriptor's reads may.
  constexpr time_t kAccessed = 946684800;
  const timespec times[2] = {{.tv_sec = kAccessed, .tv_nsec = 0},
                             {.tv_sec = 0, .tv_nsec = UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  FileWatch watch(path_);
  ASSERT_TRUE(watch.ok());

  ASSERT_EQ(InitializeGetFATFileExtents('q'), 1);
  const int fd = PosixVolumeDescriptor(VolData.hVolume);
  const int flags = FdFlags(fd);
  ASSERT_NE(flags, -1);
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  // Identical events in a row are merged until read, so they are taken
  // after every step.
  FileEvents events = watch.Take();
  EXPECT_EQ(events.opens, 1);
  EXPECT_EQ(events.closedAfterReading + events.closedAfterWriting, 0);

  for (int request = 0; request < 2; ++request) {
    FILE_LIST_HEADER* pList = nullptr;
    std::uint32_t cluster = 0;
    ASSERT_EQ(GetFATFileExtents("Q:\\dir\\file.txt", &pList, &cluster), 1);
    ASSERT_EQ(pList->EntryCount, 2u);
    EXPECT_EQ(FILE_LIST_ENTRIES(pList)[0].StartCluster, 20u);
    EXPECT_EQ(FILE_LIST_ENTRIES(pList)[1].StartCluster, 25u);
    FreeMemory(pList);
    // The short-path service opens the volume on its own at the first
    // request, for reading only, and keeps it open for the next.
    events = watch.Take();
    EXPECT_EQ(events.opens, request == 0 ? 1 : 0) << request;
    EXPECT_EQ(events.closedAfterReading + events.closedAfterWriting, 0) << request;
    EXPECT_EQ(events.modified, 0);
  }
  EXPECT_EQ(DescriptorsOn(path_), 2);  // the volume's and the service's
  // The closing takes the service's descriptor with the volume's: the next
  // opening may find another file under the path.
  ExitGetFATFileExtents();
  events = watch.Take();
  EXPECT_EQ(events.opens, 0);
  EXPECT_GE(events.closedAfterReading, 1);  // two closings in a row may be merged
  EXPECT_EQ(events.closedAfterWriting, 0);
  EXPECT_EQ(events.modified, 0);
  EXPECT_EQ(DescriptorsOn(path_), 0);
  ASSERT_EQ(BindDriveLetter('Q', nullptr), 1);
  events = watch.Take();
  EXPECT_EQ(events.opens, 0);
  EXPECT_EQ(events.closedAfterReading, 0);
  EXPECT_EQ(events.closedAfterWriting, 0);
  EXPECT_EQ(events.modified, 0);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, kAccessed);
  EXPECT_EQ(ReadFile(path_), bytes_);
}

// The watch itself tells a descriptor opened for writing apart, even one
// that writes nothing: without this the zero above would prove little.
TEST_F(ReadOnlyVolume, WatchSeesAnOpeningForWriting) {
  FileWatch watch(path_);
  ASSERT_TRUE(watch.ok());
  const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FdFlags(fd) & O_ACCMODE, O_RDWR);
  close(fd);
  const FileEvents events = watch.Take();
  EXPECT_EQ(events.opens, 1);
  EXPECT_EQ(events.closedAfterWriting, 1);
}

}  // namespace
}  // namespace fatextents::testing
