// What the tests of the POSIX platform layer share: a temporary directory,
// files written and read back whole, the oracles run as shell commands, and
// the fixture that puts the native platform in force and unbinds the letters
// its tests used.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatextents.h"
#include "platform/platform.h"
#include "support/crafted_volume.h"

namespace fatextents::testing {

// A directory of its own under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string templ = "/tmp/fatextents-posix-XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) {
      path_ = templ;
      ::chmod(path_.c_str(), 0755);  // reachable by an unprivileged child
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The first bytes of a file, at most limit of them.
inline std::vector<std::uint8_t> ReadPrefix(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

inline constexpr std::size_t kPrefixBytes = 8u << 20;

// Runs a shell command with mtools' geometry check off; stdout and stderr
// together. The result is the exit status, -1 when it did not run.
inline int RunShell(const std::string& command, std::string* output) {
  output->clear();
  // The oracles are command-line tools; the command is the test's own.
  // NOLINTNEXTLINE(cert-env33-c)
  FILE* pipe = ::popen(("MTOOLS_SKIP_CHECK=1 " + command + " </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return -1;
  }
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    output->append(chunk, got);
  }
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A path as one shell word.
inline std::string Quoted(const std::string& path) {
  std::string quoted;
  quoted.reserve(path.size() + 2);
  quoted += '\'';
  quoted += path;
  quoted += '\'';
  return quoted;
}

// An mtools command on an image: "mcopy -i IMAGE ARGS".
inline int Mtools(const char* command, const std::string& image, const std::string& args,
                  std::string* output) {
  return RunShell(std::string(command) + " -i " + Quoted(image) + " " + args, output);
}

// Restores the native platform and a fresh volume record around each test,
// and unbinds the letters it used.
class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    previous_ = SetPlatform(NativePlatform());
    VolData = VOL_DATA{};
  }
  void TearDown() override {
    ExitGetFATFileExtents();
    for (const char letter : std::string("KSXYZ")) {
      BindDriveLetter(letter, nullptr);
    }
    SetPlatform(previous_);
    VolData = VOL_DATA{};
  }

  const PlatformOps& native = NativePlatform();
  TempDir dir;

 private:
  PlatformOps previous_{};
};

inline std::string SmallImage(const TempDir& dir) {
  std::string path = dir.File("small.img");
  WriteFile(path, CraftedVolume::Fat16({.clusters = 100}).bytes);
  return path;
}

}  // namespace fatextents::testing
