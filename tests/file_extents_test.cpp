// The file extents request through the platform seam, on crafted volumes
// served from memory: the paging-file rule, every failure report with the
// host's list pointer and cluster variable left as they were, a first
// cluster supplied by the host, and how the path is taken.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/vol_data.h"
#include "support/crafted_volume.h"
#include "support/list_runs.h"
#include "support/memory_platform.h"

namespace fatextents::testing {
namespace {

const std::vector<ListRun> kFooRuns = {{5, 2}, {9, 1}};
const std::vector<ListRun> kBarRuns = {{20, 2}};
const std::vector<ListRun> kPagingFileRuns = {{30, 4}};
const std::vector<ListRun> kInnerRuns = {{50, 1}};
const std::vector<ListRun> kNoClusterRuns = {{0, 1}};

// Root: FOO.TXT (5 6 9), BAR.TXT (20 21), EMPTY.TXT (none), PAGEFILE.SYS
// (30..33), LOOPY.TXT (70 71 70 ...), DIR (40 41; INNER.TXT 50) and WINDOWS
// (45; PAGEFILE.SYS 60).
CraftedVolume BuildVolume(bool fat32) {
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
MemoryPlatform::ShortPathFunction Answer(const std::string& shortPath) {
  return [shortPath](const char*, char* out, std::uint32_t size, std::uint32_t*) -> std::uint32_t {
    const auto needed = static_cast<std::uint32_t>(shortPath.size() + 1);
    if (needed > size) {
      return needed;
    }
    std::memcpy(out, shortPath.c_str(), needed);
    return needed - 1;
  };
}

MemoryPlatform::ShortPathFunction Refuse(std::uint32_t error) {
  return [error](const char*, char*, std::uint32_t, std::uint32_t* pError) -> std::uint32_t {
    *pError = error;
    return 0;
  };
}

// Claims that the short form needs `needed` characters and writes nothing.
MemoryPlatform::ShortPathFunction NeedRoom(std::uint32_t needed) {
  return [needed](const char*, char*, std::uint32_t, std::uint32_t*) -> std::uint32_t {
    return needed;
  };
}

class FileExtents : public ::testing::Test {
 protected:
  void Open(bool fat32 = false) {
    volume_ = BuildVolume(fat32);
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

const TraceEvent kOtherThanAccess =
    TraceRecorder::Error("GetFATFileExtents - GetShortPathName failed - other than access vio", -1);
const TraceEvent kNotStandardName =
    TraceRecorder::Error("GetFATFileExtents - pagefile not using standard name", -1);
const TraceEvent kNotInRoot =
    TraceRecorder::Error("GetFATFileExtents - pagefile.sys not in root dir", -1);
const TraceEvent kFatReadFailed =
    TraceRecorder::Error("GetFATPageFileExtents - ReadInvalidFAT failed", -1);
const TraceEvent kLookupFailed = TraceRecorder::Error("GetFATFileExtents - GetFirstCluster", -1);
const TraceEvent kBuildFailed = TraceRecorder::Error("GetFATFileExtents - BuildFileList", -1);
const TraceEvent kShortPathTooLong = TraceRecorder::Error(
    "GetFATFileExtents - GetShortPathName - short path longer than 260 characters", -1);

// The short form is refused; only the paging file in the root directory,
// named in lower case, goes on, as its own short form.
struct PagingCase {
  const char* what;
  const char* path;
  std::uint32_t error;
  std::optional<TraceEvent> report;  // unset: the request succeeds
};

const PagingCase kPagingCases[] = {
    {"lower_case_name_in_the_root_is_its_own_short_form", "C:\\pagefile.sys", 5, std::nullopt},
    {"any_drive_letter_is_resolved_on_the_open_volume", "x:\\pagefile.sys", 5, std::nullopt},
    {"upper_case_name_is_not_the_standard_name", "C:\\PAGEFILE.SYS", 5, kNotStandardName},
    {"mixed_case_name_is_not_the_standard_name", "C:\\Pagefile.sys", 5, kNotStandardName},
    {"paging_file_in_a_subdirectory_is_refused", "C:\\WINDOWS\\pagefile.sys", 5, kNotInRoot},
    {"name_with_a_suffix_is_refused", "C:\\pagefile.sys.old", 5, kNotInRoot},
    {"another_file_held_open_is_refused", "C:\\hiberfil.sys", 5, kNotStandardName},
    {"paging_file_refused_for_another_reason", "C:\\pagefile.sys", 2, kOtherThanAccess},
    {"sharing_violation_is_another_reason", "C:\\pagefile.sys", 32, kOtherThanAccess},
};

class PagingFileRule : public FileExtents, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(PagingFileRule, OnlyThePagingFileInTheRootGoesOn) {
  const PagingCase& c = GetParam();
  Open();
  platform_.SetShortPath(Refuse(c.error));
  const Outcome outcome = Request(c.path, 0x1234);
  if (!c.report.has_value()) {
    EXPECT_EQ(outcome.result, 1) << trace_.Dump();
    EXPECT_EQ(outcome.runs, kPagingFileRuns);
    EXPECT_EQ(outcome.cluster, 30u);
    EXPECT_TRUE(
        trace_.Contains(TraceRecorder::Formatted("File Entry PAGEFILE.SYS found in cluster")));
    return;
  }
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.listUntouched);
  EXPECT_EQ(outcome.cluster, 0x1234u);
  EXPECT_EQ(trace_.Reports(), (std::vector<TraceEvent>{*c.report}));
  EXPECT_EQ(ReadsSinceOpen(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Request, PagingFileRule, ::testing::ValuesIn(kPagingCases),
                         [](const ::testing::TestParamInfo<PagingCase>& param) {
                           return std::string(param.param.what);
                         });

// Every way the request fails: result 0, the host's list pointer and cluster
// variable as they were, nothing left allocated, and the reports that end
// the trace.
struct FailureCase {  // NOLINT(clang-analyzer-optin.performance.Padding): rows read in this order
  const char* what;
  bool fat32;
  const char* path;
  std::uint32_t hostCluster;
  std::function<void(MemoryPlatform&, FaultInjector&)> arrange;
  std::vector<TraceEvent> lastReports;
  bool readsNothing;  // stops before the FAT is read
};

const FailureCase kFailures[] = {
    {"missing_file_fails_its_short_path",
     false,
     "C:\\NOSUCH.TXT",
     0,
     nullptr,
     {kOtherThanAccess},
     true},
    {"missing_drive_fails_its_short_path",
     false,
     "Q:\\FOO.TXT",
     0,
     nullptr,
     {kOtherThanAccess},
     true},
    {"short_path_failing_even_with_a_valid_host_cluster",
     false,
     "C:\\NOSUCH.TXT",
     5,
     nullptr,
     {kOtherThanAccess},
     true},
    {"short_form_of_261_characters_does_not_fit",
     false,
     "C:\\FOO.TXT",
     0,
     [](MemoryPlatform& p, FaultInjector&) { p.SetShortPath(NeedRoom(262)); },
     {kShortPathTooLong},
     true},
    {"short_form_size_equal_to_the_buffer_is_refused",
     false,
     "C:\\FOO.TXT",
     0,
     [](MemoryPlatform& p, FaultInjector&) { p.SetShortPath(NeedRoom(261)); },
     {kShortPathTooLong},
     true},
    {"short_form_of_any_size_above_the_buffer",
     false,
     "C:\\FOO.TXT",
     0,
     [](MemoryPlatform& p, FaultInjector&) { p.SetShortPath(NeedRoom(0xFFFFFFFF)); },
     {kShortPathTooLong},
     true},
    {"fat_read_fails",
     false,
     "C:\\FOO.TXT",
     0,
     [](MemoryPlatform&, FaultInjector& f) { f.FailNth(Op::kRead, 1, 30); },
     {TraceRecorder::Error("ReadFAT - ReadLogicalSectors", 30), kFatReadFailed},
     false},
    {"fat_seek_fails",
     false,
     "C:\\FOO.TXT",
     0,
     [](MemoryPlatform&, FaultInjector& f) { f.FailNth(Op::kSeek, 1, 25); },
     {kFatReadFailed},
     false},
    {"fat_read_fails_with_a_valid_host_cluster",
     false,
     "C:\\FOO.TXT",
     5,
     [](MemoryPlatform&, FaultInjector& f) { f.FailNth(Op::kRead, 1, 30); },
     {kFatReadFailed},
     false},
    {"lookup_fails_for_a_name_not_on_the_volume",
     false,
     "C:\\FOO.TXT",
     0,
     [](MemoryPlatform& p, FaultInjector&) { p.SetShortPath(Answer("C:\\NOSUCH.TXT")); },
     {TraceRecorder::Text("GetFirstCluster - FindEntryInCluster "), kLookupFailed},
     false},
    {"fat16_drive_alone_fails_the_lookup",
     false,
     "C:\\",
     0,
     [](MemoryPlatform& p, FaultInjector&) { p.SetShortPath(Answer("C:\\")); },
     {kLookupFailed},
     false},
    {"walk_buffer_cannot_be_allocated",
     false,
     "C:\\FOO.TXT",
     0,
     [](MemoryPlatform&, FaultInjector& f) { f.FailNth(Op::kAllocPages, 1, 8); },
     {TraceRecorder::Error("UpdateDirs - VirtualAlloc", 8), kLookupFailed},
     false},
    {"directory_cluster_cannot_be_read",
     false,
     "C:\\DIR\\INNER.TXT",
     0,
     [](MemoryPlatform&, FaultInjector& f) { f.FailNth(Op::kRead, 3, 30); },
     {TraceRecorder::Error("GetFirstCluster - ReadCluster", -1), kLookupFailed},
     false},
    {"looping_file_chain_stores_no_list",
     false,
     "C:\\LOOPY.TXT",
     0,
     nullptr,
     {TraceRecorder::Error("BuildFileList - cluster chain loop", -1), kBuildFailed},
     false},
    {"looping_chain_from_the_host_cluster",
     false,
     "C:\\FOO.TXT",
     70,
     nullptr,
     {TraceRecorder::Error("BuildFileList - cluster chain loop", -1), kBuildFailed},
     false},
    {"list_cannot_be_allocated",
     false,
     "C:\\FOO.TXT",
     0,
     [](MemoryPlatform&, FaultInjector& f) { f.FailNth(Op::kAllocList, 1, 8); },
     {TraceRecorder::Error("BuildFileList - operator new", -1), kBuildFailed},
     false},
    {"list_cannot_be_allocated_after_replacing_an_invalid_host_cluster",
     false,
     "C:\\FOO.TXT",
     1,
     [](MemoryPlatform&, FaultInjector& f) { f.FailNth(Op::kAllocList, 1, 8); },
     {TraceRecorder::Error("BuildFileList - operator new", -1), kBuildFailed},
     false},
    {"fat32_list_cannot_be_allocated_for_the_drive_alone",
     true,
     "C:\\",
     0,
     [](MemoryPlatform& p, FaultInjector& f) {
       p.SetShortPath(Answer("C:\\"));
       f.FailNth(Op::kAllocList, 1, 8);
     },
     {TraceRecorder::Error("BuildFileList - operator new", -1), kBuildFailed},
     false},
};

class RequestFailure : public FileExtents, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RequestFailure, LeavesTheHostsVariablesAsTheyWere) {
  const FailureCase& c = GetParam();
  Open(c.fat32);
  FaultInjector faults;
  if (c.arrange) {
    c.arrange(platform_, faults);
  }
  const Outcome outcome = Request(c.path, c.hostCluster);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.listUntouched);
  EXPECT_EQ(outcome.cluster, c.hostCluster);
  const std::vector<TraceEvent> reports = trace_.Reports();
  ASSERT_GE(reports.size(), c.lastReports.size()) << trace_.Dump();
  EXPECT_EQ(std::vector<TraceEvent>(
                reports.end() - static_cast<std::ptrdiff_t>(c.lastReports.size()), reports.end()),
            c.lastReports)
      << trace_.Dump();
  if (c.readsNothing) {
    EXPECT_EQ(ReadsSinceOpen(), 0u);
    EXPECT_EQ(faults.Calls(Op::kRead), 0);
  }
  if (c.lastReports.back() == kFatReadFailed) {
    EXPECT_EQ(platform_.pageAllocations, pageAllocationsBefore_)
        << "no lookup after a failed FAT read";
  }
}

INSTANTIATE_TEST_SUITE_P(Request, RequestFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                           return std::string(param.param.what);
                         });

// The host's cluster variable: a valid cluster saves the walk and is used
// whatever the path names; anything else is replaced by the lookup.
struct HostClusterCase {
  const char* what;
  const char* path;
  std::uint32_t hostCluster;
  std::vector<ListRun> runs;
  std::uint32_t clusterAfter;
  bool walks;
};

const HostClusterCase kHostClusters[] = {
    {"zero_is_looked_up", "C:\\FOO.TXT", 0, kFooRuns, 5, true},
    {"file_own_cluster_skips_the_walk", "C:\\FOO.TXT", 5, kFooRuns, 5, false},
    {"one_is_looked_up_and_replaced", "C:\\FOO.TXT", 1, kFooRuns, 5, true},
    {"cluster_limit_is_looked_up_and_replaced", "C:\\FOO.TXT", 102, kFooRuns, 5, true},
    {"last_valid_cluster_is_used", "C:\\FOO.TXT", 101, {{101, 1}}, 101, false},
    {"largest_value_is_looked_up_and_replaced", "C:\\FOO.TXT", 0xFFFFFFFF, kFooRuns, 5, true},
    {"another_files_cluster_gives_that_files_list", "C:\\FOO.TXT", 20, kBarRuns, 20, false},
    {"cluster_inside_a_chain_gives_its_tail", "C:\\FOO.TXT", 6, {{6, 1}, {9, 1}}, 6, false},
    {"empty_file_is_cluster_zero_with_one_record", "C:\\EMPTY.TXT", 0, kNoClusterRuns, 0, true},
    {"empty_file_replaces_an_invalid_host_cluster_with_zero", "C:\\EMPTY.TXT", 1, kNoClusterRuns, 0,
     true},
    {"directory_gives_its_own_clusters", "C:\\DIR", 0, {{40, 2}}, 40, true},
    {"file_in_a_subdirectory", "C:\\DIR\\INNER.TXT", 0, kInnerRuns, 50, true},
};

class HostCluster : public FileExtents, public ::testing::WithParamInterface<HostClusterCase> {};

TEST_P(HostCluster, IsUsedOnlyWhenItNamesADataCluster) {
  const HostClusterCase& c = GetParam();
  Open();
  const Outcome outcome = Request(c.path, c.hostCluster);
  EXPECT_EQ(outcome.result, 1) << trace_.Dump();
  EXPECT_EQ(outcome.runs, c.runs);
  EXPECT_EQ(outcome.cluster, c.clusterAfter);
  // The short path is asked for and the FAT is read in every case.
  EXPECT_EQ(platform_.shortPathCalls, 1);
  EXPECT_EQ(FatReads(), 1);
  EXPECT_EQ(ReadsSinceOpen() > 1, c.walks);
  EXPECT_EQ(trace_.Contains(TraceRecorder::Entry("GetFirstCluster()")), c.walks);
}

INSTANTIATE_TEST_SUITE_P(Request, HostCluster, ::testing::ValuesIn(kHostClusters),
                         [](const ::testing::TestParamInfo<HostClusterCase>& param) {
                           return std::string(param.param.what);
                         });

TEST_F(FileExtents, SecondRequestWithTheReturnedClusterReadsTheFatAgainButNoDirectory) {
  Open();
  std::uint32_t cluster = 0;
  FILE_LIST_HEADER* first = nullptr;
  ASSERT_EQ(GetFATFileExtents("C:\\DIR\\INNER.TXT", &first, &cluster), 1);
  EXPECT_EQ(cluster, 50u);
  EXPECT_EQ(FatReads(), 1);
  const std::size_t readsAfterFirst = ReadsSinceOpen();
  EXPECT_EQ(readsAfterFirst, 3u);  // the FAT, the root and the cluster of DIR that holds INNER.TXT

  FILE_LIST_HEADER* second = nullptr;
  ASSERT_EQ(GetFATFileExtents("C:\\DIR\\INNER.TXT", &second, &cluster), 1);
  EXPECT_EQ(cluster, 50u);
  EXPECT_EQ(FatReads(), 2);
  EXPECT_EQ(ReadsSinceOpen(), readsAfterFirst + 1);
  EXPECT_EQ(Runs(second), Runs(first));
  EXPECT_NE(second, first);
  FreeMemory(first);
  FreeMemory(second);
  EXPECT_EQ(platform_.OutstandingLists(), 0u);
}

// A path in lower case, or a short form handed back in lower case, is walked
// in upper case and finds the same entries.
TEST_F(FileExtents, LowerCasePathsFindTheSameEntries) {
  struct Spelling {
    const char* path;
    MemoryPlatform::ShortPathFunction answer;  // null: the service on the image
  };
  const Spelling kSpellings[] = {
      {"c:\\dir\\inner.txt", nullptr},
      {"C:\\Dir\\Inner.Txt", nullptr},
      {"C:\\DIR\\INNER.TXT", Answer("c:\\dir\\inner.txt")},
      {"c:\\dir\\inner.txt", Answer("c:\\DiR\\iNNer.tXt")},
  };
  Open();
  for (const Spelling& spelling : kSpellings) {
    SCOPED_TRACE(spelling.path);
    platform_.SetShortPath(spelling.answer);
    const Outcome outcome = Request(spelling.path, 0);
    EXPECT_EQ(outcome.result, 1) << trace_.Dump();
    EXPECT_EQ(outcome.runs, kInnerRuns);
    EXPECT_EQ(outcome.cluster, 50u);
  }
}

// D: is bound to a volume of its own, where FOO.TXT lies elsewhere; with C:
// open, a request for D:\FOO.TXT is resolved on C:.
TEST_F(FileExtents, AnotherDrivesPathIsResolvedOnTheOpenVolume) {
  CraftedVolume other = CraftedVolume::Fat16({.clusters = 100});
  other.AddEntry(kRoot, "FOO     TXT", kAttrArchive, 77, 100);
  other.Chain({77, 78});
  platform_.SetImage('D', other.bytes);
  Open();
  const Outcome outcome = Request("D:\\FOO.TXT", 0);
  EXPECT_EQ(outcome.result, 1) << trace_.Dump();
  EXPECT_EQ(outcome.runs, kFooRuns);
  EXPECT_EQ(outcome.cluster, 5u);
  EXPECT_EQ(platform_.openedPaths, (std::vector<std::string>{"\\\\.\\C:"}));
}

// The short-path buffer holds 260 characters and the terminator: a short
// form of exactly 260 characters is walked.
TEST_F(FileExtents, ShortPathOf260CharactersIsWalked) {
  const std::string name = "FOO.TXT";
  const std::string longest = "C:" + std::string(260 - 2 - name.size(), '\\') + name;
  ASSERT_EQ(longest.size(), 260u);
  Open();
  std::uint32_t sizeGiven = 0;
  platform_.SetShortPath(
      [&](const char* path, char* out, std::uint32_t size, std::uint32_t* error) {
        sizeGiven = size;
        return Answer(longest)(path, out, size, error);
      });
  const Outcome outcome = Request("C:\\FOO.TXT", 0);
  EXPECT_EQ(sizeGiven, 261u);
  EXPECT_EQ(outcome.result, 1) << trace_.Dump();
  EXPECT_EQ(outcome.runs, kFooRuns);
}

// The FAT32 root directory is a chain from BPB_RootClus: the drive alone
// gives its list and its first cluster, without reading a directory.
TEST_F(FileExtents, DriveAloneOnFat32IsTheRootDirectorysChain) {
  Open(true);
  platform_.SetShortPath(Answer("C:\\"));
  const Outcome outcome = Request("C:\\", 0x77);
  EXPECT_EQ(outcome.result, 1) << trace_.Dump();
  EXPECT_EQ(outcome.cluster, 2u);
  EXPECT_EQ(outcome.runs, (std::vector<ListRun>{{2, 1}}));
  EXPECT_EQ(FatReads(), 1);
  EXPECT_EQ(ReadsSinceOpen(), 1u);
}

TEST_F(FileExtents, FreeMemoryOfNullDoesNothing) {
  Open();
  FreeMemory(nullptr);
  EXPECT_EQ(platform_.badFrees, 0);
  EXPECT_TRUE(trace_.events.empty());
}

}  // namespace
}  // namespace fatextents::testing
