// What the shared library shows its host: exactly the C names of its header
// in its dynamic symbol table, reachable by dlsym, and a header that C accepts.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fatextents.h"
#include "support/crafted_volume.h"

namespace fatextents::testing {
namespace {

// Layout of the records the host reads.
static_assert(sizeof(FILE_LIST_HEADER) == 8);
static_assert(sizeof(FILE_LIST_ENTRY) == 8);
// With 8 bytes in all and the second member at offset 4, each record is two 4-byte halves without
// padding. A host built against another layout would misread the list.
static_assert(offsetof(FILE_LIST_HEADER, EntryCount) == 4);
static_assert(offsetof(FILE_LIST_ENTRY, ClusterCount) == 4);

// Both the symbol table test and the lookup test use this set, so an export added to or dropped
// from the library must be changed here too.
const std::set<std::string> kExported = {
    "InitializeGetFATFileExtents",
    "GetFATFileExtents",
    "ExitGetFATFileExtents",
    "FreeMemory",
    "SetDebugTraceSink",
    "BindDriveLetter",
    "BindDriveLetterRange",
    "SetShortNameCodePage",
    "GetFATVolumeFacts",
    "GetFATFreeRuns",
    "GetFATBadRuns",
    "EnumerateFATEntries",
    "BindDriveLetterPartition",
};

// Runs a shell command and returns its stdout and stderr together, so a failed check can print the
// tool's own message. The status is the raw value from pclose, or -1 when the pipe can't be
// opened; callers only compare it with 0. Paths inside the command need their own quotes, as the
// shell splits it.
std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  // The oracles are command-line tools; the command is the test's own.
  // NOLINTNEXTLINE(cert-env33-c)
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char chunk[4096];
  std::size_t got = 0;
  // The last chunk is usually short, so only the bytes actually read are appended.
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    output.append(chunk, got);
  }
  *status = ::pclose(pipe);
  return output;
}

TEST(ExportsTest, DynamicSymbolTableHoldsExactlyTheExportedFunctions) {
  int status = 0;
  const std::string output =
      RunCommand(std::string("nm -D --defined-only '") + FATEXTENTS_SHARED_LIBRARY + "'", &status);
  ASSERT_EQ(status, 0) << output;
  std::map<std::string, std::string> symbols;  // name -> nm type letter
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address;
    std::string type;
    std::string name;
    // A symbol line has three fields, as in "0000000000001139 T FreeMemory"; lines with fewer are
    // passed over.
    if (!(fields >> address >> type >> name)) {
      continue;
    }
    // Without an '@', find gives npos and min keeps the full length; "FreeMemory@@V1" is cut to
    // its first 10 characters.
    name.resize(std::min(name.size(), name.find('@')));  // a version suffix, if any
    symbols[name] = type;
  }
  std::set<std::string> names;
  for (const auto& [name, type] : symbols) {
    names.insert(name);
    EXPECT_EQ(type, "T") << name << " is not a function in the text section";
  }
  // Set equality fails both ways: on a missing export and on an internal symbol that leaks out.
  EXPECT_EQ(names, kExported) << output;
}

class SharedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's function references at load, so an unresolved one fails here
    // and not in the middle of a test.
    handle_ = ::dlopen(FATEXTENTS_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, when the handle is still null.
    if (handle_ != nullptr) {
      ::dlclose(handle_);
    }
  }
  // Function is a plain function type such as int(char). The cast is unchecked, so the type must
  // match the header's declaration exactly; an unknown name gives nullptr.
  template <typename Function>
  Function* Lookup(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(SharedLibraryTest, ExportedNamesResolveAndInternalOnesDoNot) {
  for (const std::string& name : kExported) {
    EXPECT_NE(::dlsym(handle_, name.c_str()), nullptr) << name;
  }
  // The list holds plain names and the C++ mangled form of fatextents::VolData, since a C++
  // variable would be exported under the latter.
  for (const char* name : {"ReadSectors", "InitializeVolData", "InitializeGlobalFAT", "VolData",
                           "_ZN10fatextents7VolDataE", "DebugTrace"}) {
    EXPECT_EQ(::dlsym(handle_, name), nullptr) << name;
  }
}

// The library as the host loads it: its own record and platform layer, none
// of the test doubles.
TEST_F(SharedLibraryTest, HostOpensAnImageThroughTheExports) {
  auto* bind = Lookup<int(char, const char*)>("BindDriveLetter");
  auto* bindRange =
      Lookup<int(char, const char*, std::uint64_t, std::uint64_t)>("BindDriveLetterRange");
  auto* open = Lookup<int(char)>("InitializeGetFATFileExtents");
  auto* close = Lookup<void()>("ExitGetFATFileExtents");
  auto* setSink = Lookup<void(FATEXTENTS_TRACE_SINK, void*)>("SetDebugTraceSink");
  ASSERT_TRUE(bind != nullptr && bindRange != nullptr && open != nullptr && close != nullptr &&
              setSink != nullptr);

  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char directory[] = "/tmp/fatextents-exports-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string path = std::string(directory) + "/volume.img";
  const std::string disk = std::string(directory) + "/disk.img";
  constexpr std::uint64_t kDiskOffset = 8192;  // the volume inside disk.img
  {
    // The streams live in this inner block so that both files are flushed and closed before the
    // library opens them.
    const std::vector<std::uint8_t> image = CraftedVolume::Fat16({.clusters = 100}).bytes;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    std::ofstream outDisk(disk, std::ios::binary);
    outDisk.write(std::string(kDiskOffset, '\x5A').data(), kDiskOffset);
    outDisk.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
  }
  std::vector<std::string> events;
  // A lambda without captures converts to the C callback type, so the vector travels through the
  // context pointer.
  setSink(
      [](const FATEXTENTS_TRACE_EVENT* event, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(event->Text);
      },
      &events);

  EXPECT_EQ(open('K'), 0);  // nothing bound yet
  EXPECT_EQ(events, std::vector<std::string>{"InitializeGetFATFile - CreateFile"});
  close();
  // Bound as 'k' and opened as 'K': the letter's case must not matter.
  ASSERT_EQ(bind('k', path.c_str()), 1);
  EXPECT_EQ(open('K'), 1);
  close();
  ASSERT_EQ(bind('K', nullptr), 1);
  // Binding succeeds although offset 0 holds only 0x5A bytes; it is the opening that fails.
  ASSERT_EQ(bindRange('K', disk.c_str(), 0, 0), 1);  // the filler is no volume
  EXPECT_EQ(open('K'), 0);
  close();
  ASSERT_EQ(bindRange('K', disk.c_str(), kDiskOffset, 0), 1);
  EXPECT_EQ(open('K'), 1);
  close();
  ASSERT_EQ(bindRange('K', nullptr, 0, 0), 1);
  // The sink is removed while the events vector it points to still exists.
  setSink(nullptr, nullptr);
  // The files go first because rmdir only removes an empty directory.
  EXPECT_EQ(std::remove(disk.c_str()), 0);
  EXPECT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(::rmdir(directory), 0);
}

TEST_F(SharedLibraryTest, CodePageIsChosenThroughTheExport) {
  auto* setCodePage = Lookup<int(unsigned)>("SetShortNameCodePage");
  ASSERT_NE(setCodePage, nullptr);
  EXPECT_EQ(setCodePage(866), 1);
  // An unknown page is refused with 0, and a known one is still accepted afterwards.
  EXPECT_EQ(setCodePage(9999), 0);
  EXPECT_EQ(setCodePage(850), 1);
}

// The option -x c has the header compiled as C source, and -Werror turns any warning, including
// pedantic ones about extensions to C99, into a failure.
TEST(PublicHeaderTest, CompilesAsStrictC) {
  int status = 0;
  const std::string output =
      RunCommand(std::string("cc -std=c99 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c '") +
                     FATEXTENTS_SOURCE_DIR + "/include/fatextents.h'",
                 &status);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace fatextents::testing
