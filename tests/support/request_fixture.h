// What the tests of the file extents request share: a crafted volume with
// files for every rule, short-path answers in place of the service, the
// request's fixture on the memory platform and the request's reports.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/vol_data.h"
#include "support/crafted_volume.h"
#include "support/list_runs.h"
#include "support/memory_platform.h"

namespace fatextents::testing {

inline const std::vector<ListRun> kFooRuns = {{5, 2}, {9, 1}};
inline const std::vector<ListRun> kBarRuns = {{20, 2}};
inline const std::vector<ListRun> kPagingFileRuns = {{30, 4}};
inline const std::vector<ListRun> kInnerRuns = {{50, 1}};
inline const std::vector<ListRun> kNoClusterRuns = {{0, 1}};

// Root: FOO.TXT (5 6 9), BAR.TXT (20 21), EMPTY.TXT (none), PAGEFILE.SYS
// (30..33), LOOPY.TXT (70 71 70 ...), DIR (40 41; INNER.TXT 50) and WINDOWS
// (45; PAGEFILE.SYS 60).
inline CraftedVolume BuildVolume(bool fat32) {
  CraftedVolume v =
      fat32 ? CraftedVolume::Fat32({.clusters = 100}) : CraftedVolume::Fat16({.clusters = 100});
  v.AddEntry(kRoot, "FOO     TXT", kAttrArchive, 5, 1500);
  v.Chain({5, 6, 9});
  v.AddEntry(kRoot, "BAR     TXT", kAttrArchive, 20, 1000);
  v.Chain({20, 21});
  v.AddEntry(kRoot, "EMPTY   TXT", kAttrArchive, 0, 0);
  v.AddEntry(kRoot, "PAGEFILESYS", kAttrArchive, 30, 2048);
  v.Chain({30, 31, 32, 33});
  v.AddEntry(kRoot, "LOOPY   TXT", kAttrArchive, 70, 1024);
  v.Chain({70, 71}, 70);
  v.AddEntry(kRoot, "DIR        ", kAttrDirectory, 40);
  v.Chain({40, 41});
  v.AddEntry(40, "INNER   TXT", kAttrArchive, 50, 10);
  v.Chain({50});
  v.AddEntry(kRoot, "WINDOWS    ", kAttrDirectory, 45);
  v.Chain({45});
  v.AddEntry(45, "PAGEFILESYS", kAttrArchive, 60, 10);
  v.Chain({60});
  return v;
}

// Short-path answers in place of the service on the image.
inline MemoryPlatform::ShortPathFunction Answer(const std::string& shortPath) {
  return [shortPath](const char*, char* out, std::uint32_t size, std::uint32_t*) -> std::uint32_t {
    const auto needed = static_cast<std::uint32_t>(shortPath.size() + 1);
    if (needed > size) {
      return needed;
    }
    std::memcpy(out, shortPath.c_str(), needed);
    return needed - 1;
  };
}

inline MemoryPlatform::ShortPathFunction Refuse(std::uint32_t error) {
  return [error](const char*, char*, std::uint32_t, std::uint32_t* pError) -> std::uint32_t {
    *pError = error;
    return 0;
  };
}

// Claims that the short form needs `needed` characters and writes nothing.
inline MemoryPlatform::ShortPathFunction NeedRoom(std::uint32_t needed) {
  return [needed](const char*, char*, std::uint32_t, std::uint32_t*) -> std::uint32_t {
    return needed;
  };
}

class FileExtents : public ::testing::Test {
 protected:
  void Open(bool fat32 = false) { OpenVolume(BuildVolume(fat32)); }
  void OpenVolume(CraftedVolume volume) {
    volume_ = std::move(volume);
    platform_.SetImage('C', volume_.bytes);
    ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
    readsBefore_ = platform_.reads.size();
    pageAllocationsBefore_ = platform_.pageAllocations;
    pagesBefore_ = platform_.OutstandingPages();
    trace_.Clear();
  }

  std::size_t ReadsSinceOpen() const { return platform_.reads.size() - readsBefore_; }

  // Reads of the whole first FAT since Open.
  int FatReads() const {
    int count = 0;
    for (std::size_t i = readsBefore_; i < platform_.reads.size(); ++i) {
      const ReadCall& read = platform_.reads[i];
      count += read.offset == std::uint64_t{volume_.fatStartSector} * 512 &&
                       read.count == volume_.sectorsPerFat * 512
                   ? 1
                   : 0;
    }
    return count;
  }

  // The request; its list is checked and released here.
  struct Outcome {
    int result;
    std::vector<ListRun> runs;  // empty when no list was stored
    std::uint32_t cluster;
    bool listUntouched;
  };
  Outcome Request(const char* path, std::uint32_t hostCluster) {
    FILE_LIST_HEADER sentinel{};
    FILE_LIST_HEADER* list = &sentinel;
    std::uint32_t cluster = hostCluster;
    Outcome outcome{GetFATFileExtents(path, &list, &cluster), {}, cluster, list == &sentinel};
    if (list != &sentinel) {
      outcome.runs = Runs(list);
      FreeMemory(list);
    }
    EXPECT_EQ(platform_.OutstandingLists(), 0u);
    EXPECT_EQ(platform_.OutstandingPages(), pagesBefore_);
    EXPECT_EQ(platform_.badFrees, 0);
    return outcome;
  }

  MemoryPlatform platform_;
  TraceRecorder trace_;
  CraftedVolume volume_;
  std::size_t readsBefore_ = 0;
  int pageAllocationsBefore_ = 0;
  std::size_t pagesBefore_ = 0;
};

inline const TraceEvent kOtherThanAccess =
    TraceRecorder::Error("GetFATFileExtents - GetShortPathName failed - other than access vio", -1);
inline const TraceEvent kNotStandardName =
    TraceRecorder::Error("GetFATFileExtents - pagefile not using standard name", -1);
inline const TraceEvent kNotInRoot =
    TraceRecorder::Error("GetFATFileExtents - pagefile.sys not in root dir", -1);
inline const TraceEvent kFatReadFailed =
    TraceRecorder::Error("GetFATPageFileExtents - ReadInvalidFAT failed", -1);
inline const TraceEvent kLookupFailed =
    TraceRecorder::Error("GetFATFileExtents - GetFirstCluster", -1);
inline const TraceEvent kBuildFailed =
    TraceRecorder::Error("GetFATFileExtents - BuildFileList", -1);
inline const TraceEvent kNotOnTheOpenDrive =
    TraceRecorder::Error("GetFATFileExtents - path not on the open volume's drive", -1);
inline const TraceEvent kShortPathTooLong = TraceRecorder::Error(
    "GetFATFileExtents - GetShortPathName - short path longer than 260 characters", -1);

}  // namespace fatextents::testing
