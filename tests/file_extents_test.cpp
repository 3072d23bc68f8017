// The file extents request through the platform seam, on crafted volumes
// served from memory: a first cluster supplied by the host, how the path is
// taken, the FAT32 root directory and FreeMemory. The paging-file rule and
// the failures have files of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/request_fixture.h"

namespace fatextents::testing {
namespace {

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
    // The volume counts 4,085 clusters, 2 .. 4,086, of which the image holds
    // the first 100; a cluster's FAT entry is all the list needs.
    {"cluster_limit_is_looked_up_and_replaced", "C:\\FOO.TXT", kFewestFat16Clusters + 2, kFooRuns,
     5, true},
    {"last_valid_cluster_is_used",
     "C:\\FOO.TXT",
     kFewestFat16Clusters + 1,
     {{kFewestFat16Clusters + 1, 1}},
     kFewestFat16Clusters + 1,
     false},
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
// open, C:'s FOO.TXT is no answer for D:\FOO.TXT. The request fails before
// anything is asked of the system, and the open volume's own letter still
// works in either case.
TEST_F(FileExtents, AnotherDrivesPathFailsWithoutAQuestion) {
  CraftedVolume other = CraftedVolume::Fat16({.clusters = 100});
  other.AddEntry(kRoot, "FOO     TXT", kAttrArchive, 77, 100);
  other.Chain({77, 78});
  platform_.SetImage('D', other.bytes);
  Open();
  for (const char* path : {"D:\\FOO.TXT", "d:\\FOO.TXT", "\\FOO.TXT", "FOO.TXT", ":\\FOO.TXT"}) {
    SCOPED_TRACE(path);
    trace_.Clear();
    const std::size_t readsBefore = platform_.reads.size();
    const Outcome outcome = Request(path, 7);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.listUntouched);
    EXPECT_EQ(outcome.cluster, 7u);
    EXPECT_EQ(trace_.Reports(),
              (std::vector<TraceEvent>{TraceRecorder::Error(
                  "GetFATFileExtents - path not on the open volume's drive", -1)}));
    EXPECT_EQ(platform_.shortPathCalls, 0);
    EXPECT_EQ(platform_.reads.size(), readsBefore);
  }
  for (const char* path : {"C:\\FOO.TXT", "c:\\FOO.TXT"}) {
    SCOPED_TRACE(path);
    const Outcome outcome = Request(path, 0);
    EXPECT_EQ(outcome.result, 1) << trace_.Dump();
    EXPECT_EQ(outcome.runs, kFooRuns);
    EXPECT_EQ(outcome.cluster, 5u);
  }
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
  const Outcome outcome = Request("C:\\", 0x0FFFFFFF);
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
