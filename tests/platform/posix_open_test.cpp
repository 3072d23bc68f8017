// The POSIX platform layer's opening: drive letters bound to image files,
// and how an open fails, with the error it maps to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

TEST_F(PosixPlatformTest, BindingUpperCasesTheLetter) {
  const std::string path = SmallImage(dir);
  ASSERT_EQ(BindDriveLetter('x', path.c_str()), 1);
  EXPECT_EQ(InitializeGetFATFileExtents('X'), 1);
  ExitGetFATFileExtents();
  ASSERT_EQ(BindDriveLetter('Y', path.c_str()), 1);
  EXPECT_EQ(InitializeGetFATFileExtents('y'), 1);
}

TEST_F(PosixPlatformTest, NullPathRemovesTheBinding) {
  const std::string path = SmallImage(dir);
  ASSERT_EQ(BindDriveLetter('X', path.c_str()), 1);
  ASSERT_EQ(BindDriveLetter('x', nullptr), 1);
  TraceRecorder trace;
  EXPECT_EQ(InitializeGetFATFileExtents('X'), 0);
  EXPECT_EQ(
      trace.Reports(),
      (std::vector<TraceEvent>{R::Error("InitializeGetFATFile - CreateFile", kErrorFileNotFound)}));
}

TEST_F(PosixPlatformTest, EmptyPathAndNulLetterAreNotBound) {
  EXPECT_EQ(BindDriveLetter('X', ""), 0);
  EXPECT_EQ(BindDriveLetter('\0', "/tmp/anything"), 0);
}

struct OpenErrorCase {
  const char* name;
  std::function<std::string(const TempDir&)> path;  // empty: the letter stays unbound
  std::uint32_t error;
};

// gtest prints the case by its name rather than its bytes.
void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.name; }

const OpenErrorCase kOpenErrors[] = {
    {"UnboundLetterIsAMissingDrive", nullptr, kErrorFileNotFound},
    {"MissingImageIsNotFound", [](const TempDir& d) { return d.File("none.img"); },
     kErrorFileNotFound},
    {"MissingDirectoryIsNotFound", [](const TempDir& d) { return d.File("no/such.img"); },
     kErrorFileNotFound},
    {"FileUsedAsADirectoryIsPathNotFound",
     [](const TempDir& d) {
       WriteFile(d.File("plain"), {1});
       return d.File("plain/volume.img");
     },
     kErrorPathNotFound},
    {"OverlongNameIsFilenameTooLong",
     [](const TempDir& d) { return d.File(std::string(300, 'n')); }, kErrorFilenameTooLong},
};

class PosixOpenErrorTest : public PosixPlatformTest,
                           public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(PosixOpenErrorTest, OpeningFailsWithTheMappedError) {
  const OpenErrorCase& c = GetParam();
  if (c.path) {
    ASSERT_EQ(BindDriveLetter('Z', c.path(dir).c_str()), 1);
  }
  TraceRecorder trace;
  EXPECT_EQ(InitializeGetFATFileExtents('z'), 0);
  EXPECT_EQ(trace.Reports(), (std::vector<TraceEvent>{R::Error("InitializeGetFATFile - CreateFile",
                                                               static_cast<int>(c.error))}));
  EXPECT_EQ(VolData.hVolume, kInvalidHandle);
}

INSTANTIATE_TEST_SUITE_P(Posix, PosixOpenErrorTest, ::testing::ValuesIn(kOpenErrors),
                         [](const ::testing::TestParamInfo<OpenErrorCase>& p) {
                           return std::string(p.param.name);
                         });

// Runs body in a child process without root's right to bypass file modes.
// Returns the child's exit code, or -1 when the privileges could not be
// dropped.
int RunUnprivileged(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(255);
    }
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -2;
  }
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST_F(PosixPlatformTest, UnreadableImageIsAccessDenied) {
  const std::string path = SmallImage(dir);
  ASSERT_EQ(::chmod(path.c_str(), 0000), 0);
  ASSERT_EQ(BindDriveLetter('X', path.c_str()), 1);
  const int code = RunUnprivileged([] {
    return InitializeGetFATFileExtents('X') == 0 && VolData.hVolume == kInvalidHandle
               ? static_cast<int>(Platform().LastError())
               : 100;
  });
  if (code == -1) {
    GTEST_SKIP() << "cannot drop root's privileges here, so a file mode cannot deny access";
  }
  EXPECT_EQ(code, static_cast<int>(kErrorAccessDenied));
}

TEST_F(PosixPlatformTest, ReadOnlyImageOpensForReadingOnly) {
  const std::string path = SmallImage(dir);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(BindDriveLetter('X', path.c_str()), 1);
  ASSERT_EQ(InitializeGetFATFileExtents('X'), 1);
  const int fd = PosixVolumeDescriptor(VolData.hVolume);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ExitGetFATFileExtents();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed with the volume

  // Without root's override a read-write open of the file would be refused.
  const int code = RunUnprivileged([] { return InitializeGetFATFileExtents('X'); });
  if (code != -1) {
    EXPECT_EQ(code, 1);
  }
}

// Drive letters are A to Z in either case: no other byte binds, a refused
// letter opens nothing, and both ends of the range do bind.
TEST_F(PosixPlatformTest, OnlyLettersAToZBind) {
  const std::string path = SmallImage(dir);
  for (const char letter : {'1', '@', '[', '`', '{', ' ', ':', '\\', static_cast<char>(0x80),
                            static_cast<char>(0xC1), static_cast<char>(0xFF)}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(letter)));
    EXPECT_EQ(BindDriveLetter(letter, path.c_str()), 0);
    EXPECT_EQ(BindDriveLetterRange(letter, path.c_str(), 0, 0), 0);
    TraceRecorder trace;
    EXPECT_EQ(InitializeGetFATFileExtents(letter), 0);
    EXPECT_EQ(trace.Reports(), (std::vector<TraceEvent>{R::Error(
                                   "InitializeGetFATFile - CreateFile", kErrorFileNotFound)}));
  }
  for (const char letter : {'A', 'a', 'Z', 'z'}) {
    SCOPED_TRACE(letter);
    ASSERT_EQ(BindDriveLetter(letter, path.c_str()), 1);
    EXPECT_EQ(InitializeGetFATFileExtents(letter), 1);
    ExitGetFATFileExtents();
    ASSERT_EQ(BindDriveLetter(letter, nullptr), 1);
  }
}

// Runs body in a child process that SIGALRM ends after a few seconds, so
// that an opening that blocks fails the test instead of hanging the run.
// Returns the child's exit code, or -1 when it did not exit by itself.
int RunWithAlarm(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// A FIFO would block an opening until a writer comes, a socket cannot be
// opened, and a character device is no disk: none binds, a FIFO made at a
// bound path after the binding is refused at the opening without waiting,
// and a letter whose new binding is refused is bound to nothing any more.
TEST_F(PosixPlatformTest, FifoSocketAndCharacterDevicesAreRefusedWithoutBlocking) {
  const std::string image = SmallImage(dir);
  const std::string fifo = dir.File("fifo");
  const std::string later = dir.File("later");
  const std::string socketPath = dir.File("socket");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const int code = RunWithAlarm([&] {
    int failures = 0;
    failures |= BindDriveLetter('X', fifo.c_str()) == 0 ? 0 : 1;
    failures |= BindDriveLetterRange('X', fifo.c_str(), 512, 4096) == 0 ? 0 : 2;
    failures |= BindDriveLetter('X', socketPath.c_str()) == 0 ? 0 : 4;
    failures |= BindDriveLetter('X', "/dev/zero") == 0 ? 0 : 8;
    failures |= BindDriveLetter('X', "/dev/null") == 0 ? 0 : 8;
    failures |= InitializeGetFATFileExtents('X') == 0 ? 0 : 16;
    // Bound before it existed, made a FIFO afterwards.
    failures |= BindDriveLetter('Y', later.c_str()) == 1 ? 0 : 32;
    failures |= ::mkfifo(later.c_str(), 0600) == 0 ? 0 : 32;
    failures |= InitializeGetFATFileExtents('Y') == 0 ? 0 : 64;
    char shortPath[261] = {};
    failures |= Platform().GetShortPath("Y:\\FOO.TXT", shortPath, sizeof shortPath) == 0 ? 0 : 64;
    // A refused binding takes the letter's earlier one away.
    failures |= BindDriveLetter('Z', image.c_str()) == 1 ? 0 : 128;
    failures |= BindDriveLetter('Z', fifo.c_str()) == 0 ? 0 : 128;
    failures |= InitializeGetFATFileExtents('Z') == 0 ? 0 : 128;
    return failures;
  });
  ::close(sock);
  EXPECT_EQ(code, 0) << "-1: the child blocked until its alarm, or died";
}

// Every opening reads its own boot sector: after a good volume, a file too
// short to hold one is refused at the opening, and nothing of the earlier
// volume answers a request.
TEST_F(PosixPlatformTest, BootSectorNeverComesFromAnEarlierOpening) {
  CraftedVolume good = CraftedVolume::Fat16({.clusters = 100});
  good.AddEntry(kRoot, "FOO     TXT", kAttrArchive, 5, 1000);
  good.Chain({5, 6});
  const std::string goodPath = dir.File("good.img");
  WriteFile(goodPath, good.bytes);
  const std::string empty = dir.File("empty.img");
  WriteFile(empty, {});
  const std::string hundred = dir.File("hundred.img");
  WriteFile(hundred, std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + 100));

  struct Short {
    const char* what;
    std::function<int()> bind;
    const char* status;  // null: refused at the binding
  };
  const Short kShorts[] = {
      {"empty_file", [&] { return BindDriveLetter('X', empty.c_str()); },
       "ReadSectors - ReadFile : Error - past EOF"},
      {"file_of_100_bytes", [&] { return BindDriveLetter('X', hundred.c_str()); },
       "ReadSectors - ReadFile : Error - short read"},
      {"window_of_100_bytes", [&] { return BindDriveLetterRange('X', goodPath.c_str(), 0, 100); },
       "ReadSectors - ReadFile : Error - short read"},
      {"dev_null", [] { return BindDriveLetter('X', "/dev/null"); }, nullptr},
  };
  for (const Short& c : kShorts) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(BindDriveLetter('X', goodPath.c_str()), 1);
    ASSERT_EQ(InitializeGetFATFileExtents('X'), 1);
    FILE_LIST_HEADER* list = nullptr;
    std::uint32_t cluster = 0;
    ASSERT_EQ(GetFATFileExtents("X:\\FOO.TXT", &list, &cluster), 1);
    FreeMemory(list);
    ExitGetFATFileExtents();

    EXPECT_EQ(c.bind(), c.status != nullptr ? 1 : 0);
    TraceRecorder trace;
    EXPECT_EQ(InitializeGetFATFileExtents('X'), 0);
    if (c.status != nullptr) {
      EXPECT_TRUE(trace.Contains(R::Status(0, c.status))) << trace.Dump();
      EXPECT_TRUE(trace.Contains(R::Status(0, "ReadBPB - ReadSectors"))) << trace.Dump();
      // Beyond what was delivered, nothing of the good volume's sector.
      const std::size_t delivered = std::string(c.what) == "empty_file" ? 0 : 100;
      EXPECT_TRUE(std::all_of(VolData.BootSector + delivered, VolData.BootSector + 512,
                              [](std::uint8_t b) { return b == 0; }));
    } else {
      EXPECT_EQ(trace.Reports(), (std::vector<TraceEvent>{R::Error(
                                     "InitializeGetFATFile - CreateFile", kErrorFileNotFound)}));
    }
    list = nullptr;
    cluster = 0;
    EXPECT_EQ(GetFATFileExtents("X:\\FOO.TXT", &list, &cluster), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(cluster, 0u);
    ExitGetFATFileExtents();
  }
}

}  // namespace
}  // namespace fatextents::testing
