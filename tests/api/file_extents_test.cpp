// The file extents request through the platform seam, on crafted volumes
// served from memory: a first cluster supplied by the host, how the path is
// taken, the FAT32 root directory and FreeMemory. The paging-file rule and
// the failures have files of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

// Volumes whose entries a careless match or walk would answer with another
// entry's clusters, or with a cluster no file can hold: each request gives
// the sound answer, the runs of the file named or 0.
struct SoundAnswerCase {
  const char* what;
  bool fat32;
  std::function<void(CraftedVolume&)> build;
  const char* path;
  const char* shortPath;      // null: the service on the image
  std::vector<ListRun> runs;  // empty: the request fails in the walk
};

const TraceEvent kNoDataCluster =
    TraceRecorder::Error("GetFirstCluster - first cluster is no data cluster", -1);

// A root file of one cluster whose entry holds first cluster `first`.
std::function<void(CraftedVolume&)> FileAt(std::uint32_t first) {
  return [first](CraftedVolume& v) { v.AddEntry(kRoot, "ODD     TXT", kAttrArchive, first, 10); };
}

// An EFI System Partition's tree below a label of the same name.
void EfiTree(CraftedVolume& v) {
  v.AddEntry(kRoot, "EFI        ", kAttrVolumeLabel, 0);
  v.AddEntry(kRoot, "EFI        ", kAttrDirectory, 10);
  v.Chain({10});
  v.AddEntry(10, "BOOT       ", kAttrDirectory, 11);
  v.Chain({11});
  v.AddEntry(11, "BOOTX64 EFI", kAttrArchive, 20, 3 * 512);
  v.Chain({20, 21, 23});
}

const SoundAnswerCase kSoundAnswers[] = {
    {"file_named_as_the_label_behind_it",
     false,
     [](CraftedVolume& v) {
       v.AddEntry(kRoot, "NOTES      ", kAttrVolumeLabel, 0);
       v.AddEntry(kRoot, "NOTES      ", kAttrArchive, 5, 1024);
       v.Chain({5, 6});
     },
     "C:\\notes",
     nullptr,
     {{5, 2}}},
    {"fat32_file_named_as_an_archived_label_behind_it",
     true,
     [](CraftedVolume& v) {
       v.AddEntry(kRoot, "BACKUP     ", kAttrVolumeLabel | kAttrArchive, 0);
       v.AddEntry(kRoot, "BACKUP     ", kAttrDirectory, 7);
       v.Chain({7, 8});
     },
     "C:\\BACKUP",
     nullptr,
     {{7, 2}}},
    {"fat16_directory_named_as_the_label", false, EfiTree, "C:\\EFI", nullptr, {{10, 1}}},
    {"fat16_file_below_a_directory_named_as_the_label",
     false,
     EfiTree,
     "C:\\EFI\\BOOT\\BOOTX64.EFI",
     nullptr,
     {{20, 2}, {23, 1}}},
    {"fat32_file_below_a_directory_named_as_the_label",
     true,
     EfiTree,
     "C:\\EFI\\BOOT\\BOOTX64.EFI",
     nullptr,
     {{20, 2}, {23, 1}}},
    {"label_alone_is_no_file",
     false,
     [](CraftedVolume& v) { v.AddEntry(kRoot, "NOTES      ", kAttrVolumeLabel, 5); },
     "C:\\NOTES",
     "C:\\NOTES",
     {}},
    {"name_whose_first_byte_is_0xe5_stored_as_0x05",
     false,
     [](CraftedVolume& v) {
       v.AddEntry(kRoot, "\xE5OO     TXT", kAttrArchive, 8, 10);  // a deleted namesake
       v.AddEntry(kRoot, "\x05OO     TXT", kAttrArchive, 30, 10);
       v.Chain({30});
     },
     "C:\\\xE5OO.TXT",
     "C:\\\xE5OO.TXT",
     {{30, 1}}},
    {"fat32_name_whose_first_byte_is_0xe5_stored_as_0x05_in_a_directory",
     true,
     [](CraftedVolume& v) {
       v.AddEntry(kRoot, "DIR        ", kAttrDirectory, 40);
       v.Chain({40});
       v.AddEntry(40,
                  "\x05"
                  "BC     DAT",
                  kAttrArchive, 31, 10);
       v.Chain({31, 32});
     },
     "C:\\DIR\\\xE5"
     "BC.DAT",
     "C:\\DIR\\\xE5"
     "BC.DAT",
     {{31, 2}}},
    {"fat16_first_cluster_one", false, FileAt(1), "C:\\ODD.TXT", nullptr, {}},
    {"fat16_first_cluster_0xffff", false, FileAt(0xFFFF), "C:\\ODD.TXT", nullptr, {}},
    {"fat16_first_cluster_0xfff7_bad_mark", false, FileAt(0xFFF7), "C:\\ODD.TXT", nullptr, {}},
    {"fat16_first_cluster_past_the_last",
     false,
     FileAt(kFewestFat16Clusters + 2),
     "C:\\ODD.TXT",
     nullptr,
     {}},
    {"fat16_first_cluster_the_last_one",
     false,
     [](CraftedVolume& v) {
       FileAt(kFewestFat16Clusters + 1)(v);
       v.Chain({kFewestFat16Clusters + 1});
     },
     "C:\\ODD.TXT",
     nullptr,
     {{kFewestFat16Clusters + 1, 1}}},
    {"fat32_first_cluster_one", true, FileAt(1), "C:\\ODD.TXT", nullptr, {}},
    {"fat32_first_cluster_past_the_last",
     true,
     FileAt(kFewestFat32Clusters + 2),
     "C:\\ODD.TXT",
     nullptr,
     {}},
    {"fat32_first_cluster_with_the_top_four_bits_set",
     true,
     FileAt(0xF0000005),
     "C:\\ODD.TXT",
     nullptr,
     {}},
    {"fat32_first_cluster_end_mark", true, FileAt(0x0FFFFFFF), "C:\\ODD.TXT", nullptr, {}},
    {"fat32_directory_of_first_cluster_one",
     true,
     [](CraftedVolume& v) { v.AddEntry(kRoot, "DIR        ", kAttrDirectory, 1); },
     "C:\\DIR",
     "C:\\DIR",
     {}},
};

class SoundAnswer : public FileExtents, public ::testing::WithParamInterface<SoundAnswerCase> {};

TEST_P(SoundAnswer, IsTheNamedFilesRunsOrAFailure) {
  const SoundAnswerCase& c = GetParam();
  CraftedVolume v =
      c.fat32 ? CraftedVolume::Fat32({.clusters = 100}) : CraftedVolume::Fat16({.clusters = 100});
  c.build(v);
  OpenVolume(v);
  if (c.shortPath != nullptr) {
    platform_.SetShortPath(Answer(c.shortPath));
  }
  const Outcome outcome = Request(c.path, 0);
  if (!c.runs.empty()) {
    EXPECT_EQ(outcome.result, 1) << trace_.Dump();
    EXPECT_EQ(outcome.runs, c.runs);
    EXPECT_EQ(outcome.cluster, c.runs.front().first);
    return;
  }
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.listUntouched);
  EXPECT_EQ(outcome.cluster, 0u);
  const std::vector<TraceEvent> reports = trace_.Reports();
  ASSERT_FALSE(reports.empty()) << trace_.Dump();
  EXPECT_EQ(reports.back(), kLookupFailed) << trace_.Dump();
  if (std::string(c.what).find("first_cluster") != std::string::npos) {
    EXPECT_TRUE(trace_.Contains(kNoDataCluster)) << trace_.Dump();
  }
  EXPECT_EQ(platform_.listAllocations, 0);
}

INSTANTIATE_TEST_SUITE_P(Request, SoundAnswer, ::testing::ValuesIn(kSoundAnswers),
                         [](const ::testing::TestParamInfo<SoundAnswerCase>& param) {
                           return std::string(param.param.what);
                         });

// A FAT32 layout (BPB_FATSz16 0, 32-bit entries, the root a chain) whose
// count of clusters, 65,524, is FAT16's. Read as FAT16 its FAT would be
// taken for 16-bit entries: a host that knows FOO.TXT's first cluster would
// get runs that are not FOO.TXT's. The layout is FAT32's, as the systems'
// FAT drivers and fsck.fat read it: FOO.TXT's runs, by path and by cluster.
TEST_F(FileExtents, Fat32LayoutOfAFat16CountIsReadAsFat32) {
  CraftedVolume v = BuildVolume(true);
  StoreLe32(v.BootSector() + 32, v.firstDataSector + kFewestFat32Clusters - 1);  // BPB_TotSec32
  OpenVolume(v);
  platform_.SetShortPath(Answer("C:\\FOO.TXT"));
  for (const std::uint32_t host : {0u, 5u}) {
    SCOPED_TRACE(host);
    const Outcome outcome = Request("C:\\FOO.TXT", host);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.runs, kFooRuns);
  }
}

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
