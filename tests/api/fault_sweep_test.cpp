// Every platform call that an opening or a request makes, failed in turn:
// for each operation the Nth call fails for N = 1, 2, ... until the opening
// or the request gets through. Each failure must give the result 0, leave the
// host's list pointer and cluster variable as they were, end with the
// operation's own report, release every buffer and handle, leave the volume's
// bytes as they were, and not spoil the next request. Reads that come back
// short are swept the same way. Run under ASan, a read outside a buffer or a
// leak fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatextents.h"
#include "support/crafted_volume.h"
#include "support/memory_platform.h"

namespace fatextents::testing {
namespace {

struct Run {
  std::uint32_t start;
  std::uint32_t count;
  bool operator==(const Run&) const = default;
};

std::vector<Run> RunsOf(const FILE_LIST_HEADER* pList) {
  std::vector<Run> runs;
  for (std::uint32_t i = 0; i < pList->EntryCount; ++i) {
    runs.push_back(
        {FILE_LIST_ENTRIES(pList)[i].StartCluster, FILE_LIST_ENTRIES(pList)[i].ClusterCount});
  }
  return runs;
}

// A directory two levels down whose first cluster is full, so that the walk
// steps along its chain, holding a file in three runs: 30-32, 40-41, 35.
void AddFragmentedTree(CraftedVolume& v, std::uint32_t parent) {
  v.AddEntry(parent, "DIR        ", kAttrDirectory, 10);
  v.Chain({10, 11});
  for (int i = 0; i < 16; ++i) {
    const std::string name = "FILL" + std::to_string(10 + i) + "  TXT";
    v.AddEntry(10, name.c_str(), kAttrArchive, 0);
  }
  v.AddEntry(10, "INNER      ", kAttrDirectory, 20);
  v.Chain({20});
  v.AddEntry(20, "FRAG    DAT", kAttrArchive, 30, 6 * 512);
  v.Chain({30, 31, 32, 40, 41, 35});
}

// FAT16 with enough clusters that the short-path service, which types a
// volume by its cluster count, reads it as FAT16 too.
std::vector<std::uint8_t> Fat16Tree() {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 4100});
  AddFragmentedTree(v, kRoot);
  v.AddEntry(kRoot, "PAGEFILESYS", kAttrArchive, 50, 1024);
  v.Chain({50, 51});
  return v.bytes;
}

// FAT32 whose root chain has two clusters, the directory in the second.
std::vector<std::uint8_t> Fat32Tree() {
  CraftedVolume v = CraftedVolume::Fat32({.clusters = 300});
  v.Chain({2, 3});
  for (int i = 0; i < 16; ++i) {
    const std::string name = "ROOT" + std::to_string(10 + i) + "  TXT";
    v.AddEntry(kRoot, name.c_str(), kAttrArchive, 0);
  }
  AddFragmentedTree(v, kRoot);
  return v.bytes;
}

enum class ShortPathAnswer {
  kFromImage,     // the Linux short-path service on the image
  kAsGiven,       // the path is its own short form
  kAccessDenied,  // the system holds the file open (the paging-file rule)
};

struct Scenario {
  const char* name;
  std::function<std::vector<std::uint8_t>()> image;
  ShortPathAnswer shortPath;
  const char* path;
  std::uint32_t firstCluster;  // what the host passes in
  std::vector<Run> runs;       // what the request answers
  int reads;                   // of a clean request: the FAT, then each directory cluster
  int pageBlocks;              // of a clean request: the walk's buffers
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"Fat16WalkThroughTwoDirectoryClusters",
       Fat16Tree,
       ShortPathAnswer::kFromImage,
       "C:\\DIR\\INNER\\FRAG.DAT",
       0,
       {{30, 3}, {40, 2}, {35, 1}},
       5,
       2},
      {"Fat32WalkFromSecondRootCluster",
       Fat32Tree,
       ShortPathAnswer::kAsGiven,
       "C:\\DIR\\INNER\\FRAG.DAT",
       0,
       {{30, 3}, {40, 2}, {35, 1}},
       6,
       1},
      {"HostFirstClusterSkipsTheWalk",
       Fat16Tree,
       ShortPathAnswer::kFromImage,
       "C:\\DIR\\INNER\\FRAG.DAT",
       30,
       {{30, 3}, {40, 2}, {35, 1}},
       1,
       0},
      {"PagingFileInTheRoot",
       Fat16Tree,
       ShortPathAnswer::kAccessDenied,
       "C:\\pagefile.sys",
       0,
       {{50, 2}},
       2,
       2},
  };
  return scenarios;
}

void Prepare(MemoryPlatform& platform, const Scenario& scenario,
             const std::vector<std::uint8_t>& image) {
  platform.SetImage('C', image);
  switch (scenario.shortPath) {
    case ShortPathAnswer::kFromImage:
      break;
    case ShortPathAnswer::kAsGiven:
      platform.SetShortPath(
          [](const char* path, char* out, std::uint32_t size, std::uint32_t*) -> std::uint32_t {
            const auto length = static_cast<std::uint32_t>(std::strlen(path));
            if (length >= size) {
              return length + 1;
            }
            std::memcpy(out, path, length + 1);
            return length;
          });
      break;
    case ShortPathAnswer::kAccessDenied:
      platform.SetShortPath(
          [](const char*, char*, std::uint32_t, std::uint32_t* pError) -> std::uint32_t {
            *pError = kErrorAccessDenied;
            return 0;
          });
      break;
  }
}

// What every session leaves behind once the host has closed the volume.
void ExpectNothingLeft(MemoryPlatform& platform, const std::vector<std::uint8_t>& image) {
  EXPECT_EQ(platform.OutstandingPages(), 0u);
  EXPECT_EQ(platform.OutstandingLists(), 0u);
  EXPECT_EQ(platform.OpenHandles(), 0u);
  EXPECT_EQ(platform.badFrees, 0);
  EXPECT_TRUE(platform.Image('C') == image) << "the volume's bytes changed";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

constexpr Op kOps[] = {Op::kOpen,      Op::kSeek,       Op::kRead,
                       Op::kShortPath, Op::kAllocPages, Op::kAllocList};

const char* NameOf(Op op) {
  switch (op) {
    case Op::kOpen:
      return "open";
    case Op::kSeek:
      return "seek";
    case Op::kRead:
      return "read";
    case Op::kShortPath:
      return "short path";
    case Op::kAllocPages:
      return "page allocation";
    case Op::kAllocList:
      return "list allocation";
  }
  return "?";
}

// A request with the host's variables around it.
struct Outcome {
  int result;
  FILE_LIST_HEADER* pList;
  std::uint32_t cluster;
};

FILE_LIST_HEADER* const kUntouchedList = reinterpret_cast<FILE_LIST_HEADER*>(0x5A5A5A50);

Outcome Ask(const Scenario& scenario) {
  Outcome outcome{0, kUntouchedList, scenario.firstCluster};
  outcome.result = GetFATFileExtents(scenario.path, &outcome.pList, &outcome.cluster);
  return outcome;
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

// The calls of each operation that a clean opening and a clean request make.
struct CallCounts {
  std::map<Op, int> opening;
  std::map<Op, int> request;
};

CallCounts CountCalls(const Scenario& scenario, const std::vector<std::uint8_t>& image) {
  CallCounts counts;
  MemoryPlatform platform;
  Prepare(platform, scenario, image);
  {
    FaultInjector faults;
    EXPECT_EQ(InitializeGetFATFileExtents('C'), 1);
    for (Op op : kOps) {
      counts.opening[op] = faults.Calls(op);
    }
  }
  FaultInjector faults;
  const Outcome outcome = Ask(scenario);
  EXPECT_EQ(outcome.result, 1);
  if (outcome.result == 1) {
    EXPECT_EQ(RunsOf(outcome.pList), scenario.runs);
    FreeMemory(outcome.pList);
  }
  for (Op op : kOps) {
    counts.request[op] = faults.Calls(op);
  }
  ExitGetFATFileExtents();
  return counts;
}

TEST_P(FaultSweep, EveryFailedCallOfAnOpeningFailsItCleanly) {
  const Scenario& scenario = GetParam();
  const std::vector<std::uint8_t> image = scenario.image();
  const CallCounts counts = CountCalls(scenario, image);
  // An opening opens, seeks and reads the boot sector, and reserves the FAT copy.
  EXPECT_EQ(counts.opening.at(Op::kOpen), 1);
  EXPECT_EQ(counts.opening.at(Op::kSeek), 1);
  EXPECT_EQ(counts.opening.at(Op::kRead), 1);
  EXPECT_EQ(counts.opening.at(Op::kAllocPages), 1);

  for (Op op : kOps) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(NameOf(op)) + " call " + std::to_string(n) + " fails");
      MemoryPlatform platform;
      Prepare(platform, scenario, image);
      TraceRecorder trace;
      int result = 0;
      bool fired = false;
      {
        FaultInjector faults;
        faults.FailNth(op, n, kErrorReadFault);
        result = InitializeGetFATFileExtents('C');
        fired = faults.Fired();
      }
      if (!fired) {
        EXPECT_EQ(n, counts.opening.at(op) + 1) << "fewer calls than a clean opening made";
        EXPECT_EQ(result, 1);
        ExitGetFATFileExtents();
        ExpectNothingLeft(platform, image);
        break;
      }
      EXPECT_EQ(result, 0);
      ASSERT_FALSE(trace.Reports().empty());
      EXPECT_TRUE(StartsWith(trace.Reports().back().text, "InitializeGetFATFile - "))
          << trace.Dump();
      EXPECT_EQ(VolData.pFatBuffer, nullptr);
      ExitGetFATFileExtents();
      ExpectNothingLeft(platform, image);
      // The next opening of the same volume is not spoilt.
      ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
      const Outcome outcome = Ask(scenario);
      ASSERT_EQ(outcome.result, 1);
      EXPECT_EQ(RunsOf(outcome.pList), scenario.runs);
      FreeMemory(outcome.pList);
      ExitGetFATFileExtents();
      ExpectNothingLeft(platform, image);
    }
  }
}

TEST_P(FaultSweep, EveryFailedCallOfARequestFailsItCleanly) {
  const Scenario& scenario = GetParam();
  const std::vector<std::uint8_t> image = scenario.image();
  const CallCounts counts = CountCalls(scenario, image);
  // A request asks for the short path, reads the FAT and allocates its list;
  // a walk also seeks, reads and allocates for each directory it passes.
  EXPECT_EQ(counts.request.at(Op::kOpen), 0);
  EXPECT_EQ(counts.request.at(Op::kShortPath), 1);
  EXPECT_GE(counts.request.at(Op::kSeek), 1);
  EXPECT_EQ(counts.request.at(Op::kSeek), counts.request.at(Op::kRead));
  EXPECT_EQ(counts.request.at(Op::kAllocList), 1);
  EXPECT_EQ(counts.request.at(Op::kRead), scenario.reads);
  EXPECT_EQ(counts.request.at(Op::kAllocPages), scenario.pageBlocks);

  for (Op op : kOps) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(NameOf(op)) + " call " + std::to_string(n) + " fails");
      MemoryPlatform platform;
      Prepare(platform, scenario, image);
      ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
      const std::size_t pagesOfTheOpening = platform.OutstandingPages();
      TraceRecorder trace;
      Outcome outcome{};
      bool fired = false;
      {
        FaultInjector faults;
        faults.FailNth(op, n, kErrorReadFault);
        outcome = Ask(scenario);
        fired = faults.Fired();
      }
      if (!fired) {
        EXPECT_EQ(n, counts.request.at(op) + 1) << "fewer calls than a clean request made";
        ASSERT_EQ(outcome.result, 1);
        EXPECT_EQ(RunsOf(outcome.pList), scenario.runs);
        FreeMemory(outcome.pList);
        ExitGetFATFileExtents();
        ExpectNothingLeft(platform, image);
        break;
      }
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(outcome.pList, kUntouchedList);
      EXPECT_EQ(outcome.cluster, scenario.firstCluster);
      ASSERT_FALSE(trace.Reports().empty());
      EXPECT_TRUE(StartsWith(trace.Reports().back().text, "GetFAT")) << trace.Dump();
      // The walk's buffers are gone already; only the FAT copy is left.
      EXPECT_EQ(platform.OutstandingPages(), pagesOfTheOpening);
      EXPECT_EQ(platform.OutstandingLists(), 0u);
      // The failure spoils nothing: the same request, asked again, succeeds.
      const Outcome again = Ask(scenario);
      ASSERT_EQ(again.result, 1);
      EXPECT_EQ(RunsOf(again.pList), scenario.runs);
      FreeMemory(again.pList);
      ExitGetFATFileExtents();
      ExpectNothingLeft(platform, image);
    }
  }
}

// A read that delivers fewer bytes than asked is no failure of the call: the
// rest of the buffer keeps what it held. Whatever the request then answers,
// it answers it cleanly.
TEST_P(FaultSweep, EveryShortReadEndsCleanly) {
  const Scenario& scenario = GetParam();
  const std::vector<std::uint8_t> image = scenario.image();
  const CallCounts counts = CountCalls(scenario, image);
  for (const std::uint32_t delivered : {0u, 1u, 511u}) {
    for (int n = 1; n <= counts.opening.at(Op::kRead) + counts.request.at(Op::kRead); ++n) {
      SCOPED_TRACE("read " + std::to_string(n) + " delivers " + std::to_string(delivered));
      MemoryPlatform platform;
      Prepare(platform, scenario, image);
      {
        FaultInjector faults;
        faults.ShortReadNth(n, delivered);
        if (InitializeGetFATFileExtents('C') == 1) {
          const Outcome outcome = Ask(scenario);
          EXPECT_TRUE(faults.Fired());
          if (outcome.result == 0) {
            EXPECT_EQ(outcome.pList, kUntouchedList);
            EXPECT_EQ(outcome.cluster, scenario.firstCluster);
          } else {
            ASSERT_NE(outcome.pList, nullptr);
            EXPECT_GE(outcome.pList->EntryCount, 1u);
            // A short read of the FAT or a directory may end the answer
            // early; it never makes it longer.
            EXPECT_LE(outcome.pList->EntryCount, scenario.runs.size());
            FreeMemory(outcome.pList);
          }
        }
      }
      ExitGetFATFileExtents();
      ExpectNothingLeft(platform, image);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FaultSweep, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace fatextents::testing
