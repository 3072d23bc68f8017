// Walking a short path from the root to the first cluster of its entry, on
// crafted FAT16 and FAT32 volumes served from memory: where each directory is
// read from, which entry fields give the cluster, how the path is split, how
// a directory chain that runs in a circle is stopped, and that every buffer
// of the walk is released on every return. Longer than most test files: the
// walk's table of crafted trees is one concept, and splitting it would part
// the fixture from the cases it builds.
#include "files/path_resolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "support/crafted_volume.h"
#include "support/memory_platform.h"
#include "volume/fat_table.h"

namespace fatextents::testing {
namespace {

constexpr std::uint32_t kUntouched = 0xDEADBEEF;
constexpr std::uint32_t kNoCluster = 0;

// Fills every slot of a directory cluster with names nobody looks for, so
// that later entries of that directory land in its next cluster.
void FillCluster(CraftedVolume& volume, std::uint32_t cluster) {
  for (std::size_t i = 0; i < volume.ClusterBytes() / 32; ++i) {
    std::string name = "FILL" + std::to_string(1000 + i) + "BIN";  // 11 bytes up to 8999 slots
    const std::vector<std::uint8_t> entry = MakeDirEntry(name.c_str(), kAttrArchive, 90, 1);
    std::memcpy(volume.EntrySlot(cluster, i), entry.data(), 32);
  }
}

void StoreHiLo(std::uint8_t* entry, std::uint16_t hi, std::uint16_t lo) {
  StoreLe16(entry + 20, hi);
  StoreLe16(entry + 26, lo);
}

// One tree on both FAT types:
//   FOO.TXT (5), EMPTY.TXT (no cluster), HIFILE.TXT (DIR_FstClusHI 1, LO 7),
//   DIR (10 -> 11; BAR.TXT in 11), DIR5 (20; INNER.DAT 30),
//   HIGHDIR (50; HIFILE.TXT with HI 1, LO 7), BADDIR (an end mark, not a
//   cluster)
// and on FAT32 the root chain 2 -> 3, TWO.TXT in cluster 3. The FAT32 volume
// counts 0x10100 clusters, so that 0x10007 is one of them; the image holds
// the first 100.
CraftedVolume BuildTree(bool fat32) {
  CraftedVolume v = fat32 ? CraftedVolume::Fat32({.clusters = 0x10100, .clustersHeld = 100})
                          : CraftedVolume::Fat16({.clusters = 100});
  if (fat32) {
    v.Chain({2, 3});
    FillCluster(v, 2);
    v.AddEntry(kRoot, "TWO     TXT", kAttrArchive, 60, 100);
    v.Chain({60});
  }
  v.AddEntry(kRoot, "FOO     TXT", kAttrArchive, 5, 1000);
  v.Chain({5, 6});
  v.AddEntry(kRoot, "EMPTY   TXT", kAttrArchive, 0, 0);
  StoreHiLo(v.bytes.data() + v.AddEntry(kRoot, "HIFILE  TXT", kAttrArchive, 0, 10), 1, 7);
  v.AddEntry(kRoot, "DIR        ", kAttrDirectory, 10);
  v.Chain({10, 11});
  FillCluster(v, 10);
  v.AddEntry(10, "BAR     TXT", kAttrArchive, 12, 10);
  v.AddEntry(kRoot, "DIR5       ", kAttrDirectory, 20);
  v.Chain({20});
  v.AddEntry(20, "INNER   DAT", kAttrArchive, 30, 10);
  v.AddEntry(kRoot, "HIGHDIR    ", kAttrDirectory, 50);
  v.Chain({50});
  StoreHiLo(v.bytes.data() + v.AddEntry(50, "HIFILE  TXT", kAttrArchive, 0, 10), 1, 7);
  v.AddEntry(kRoot, "BADDIR     ", kAttrDirectory, fat32 ? 0x0FFFFFF8 : 0xFFFF);
  return v;
}

// Opens a crafted volume as drive C: and reads its FAT, as a request does
// before it walks a path.
class PathWalk : public ::testing::Test {
 protected:
  void Open(const CraftedVolume& volume) {
    volume_ = volume;
    platform_.SetImage('C', volume.bytes);
    ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
    ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
    pagesBefore_ = platform_.OutstandingPages();
    readsBefore_ = platform_.reads.size();
    pageAllocationsBefore_ = platform_.pageSizes.size();
    trace_.Clear();
  }

  // The reads made since Open: "root" for the FAT16 root region, "cluster N"
  // for a data cluster, else the offset.
  std::vector<std::string> Reads() const {
    std::vector<std::string> out;
    const std::uint64_t bps = volume_.geometry.bytesPerSector;
    for (std::size_t i = readsBefore_; i < platform_.reads.size(); ++i) {
      const std::uint64_t offset = platform_.reads[i].offset;
      if (!volume_.isFat32 && offset == volume_.rootDirSector * bps) {
        out.push_back("root");
      } else if (offset >= volume_.firstDataSector * bps &&
                 (offset - volume_.firstDataSector * bps) % volume_.ClusterBytes() == 0) {
        out.push_back(
            "cluster " +
            std::to_string((offset - volume_.firstDataSector * bps) / volume_.ClusterBytes() + 2));
      } else {
        out.push_back("offset " + std::to_string(offset));
      }
    }
    return out;
  }

  std::vector<std::size_t> PageAllocations() const {
    return {platform_.pageSizes.begin() + static_cast<std::ptrdiff_t>(pageAllocationsBefore_),
            platform_.pageSizes.end()};
  }

  void ExpectBuffersReleased() {
    EXPECT_EQ(platform_.OutstandingPages(), pagesBefore_);
    EXPECT_EQ(platform_.badFrees, 0);
  }

  MemoryPlatform platform_;
  TraceRecorder trace_;
  CraftedVolume volume_;
  std::size_t pagesBefore_ = 0;
  std::size_t readsBefore_ = 0;
  std::size_t pageAllocationsBefore_ = 0;
};

struct WalkCase {
  const char* what;
  bool fat32;
  std::string path;
  std::optional<std::uint32_t> cluster;           // nullopt: the walk fails
  std::optional<std::vector<std::string>> reads;  // checked when given
  std::optional<TraceEvent> report;               // the last report; none at all when unset
};

const TraceEvent kNotInDir =
    TraceRecorder::Error("GetFirstCluster - file enry not found in dir", -1);
const TraceEvent kNotInRoot = TraceRecorder::Text("GetFirstCluster - FindEntryInCluster ");
const TraceEvent kLoop = TraceRecorder::Error("GetFirstCluster - directory cluster chain loop", -1);
const TraceEvent kNoDataCluster =
    TraceRecorder::Error("GetFirstCluster - first cluster is no data cluster", -1);
TraceEvent FoundEvent(const std::string& name) {
  return TraceRecorder::Formatted("File Entry " + name + " found in cluster");
}

using Reads = std::vector<std::string>;

const WalkCase kWalks[] = {
    {"fat16_root_entry_is_read_from_the_root_region", false, "C:\\FOO.TXT", 5, Reads{"root"},
     FoundEvent("FOO.TXT")},
    {"fat16_root_region_ignores_dir_fstclushi", false, "C:\\HIFILE.TXT", 7, Reads{"root"},
     FoundEvent("HIFILE.TXT")},
    // A FAT16 volume has fewer than 0x10000 clusters: a cluster number with
    // DIR_FstClusHI set is none of them.
    {"fat16_subdirectory_uses_dir_fstclushi_and_finds_no_data_cluster", false,
     "C:\\HIGHDIR\\HIFILE.TXT", std::nullopt, Reads{"root", "cluster 50"}, kNoDataCluster},
    {"fat32_root_cluster_uses_dir_fstclushi", true, "C:\\HIFILE.TXT", 0x10007, std::nullopt,
     FoundEvent("HIFILE.TXT")},
    {"fat16_component_in_the_second_cluster_of_its_directory", false, "C:\\DIR\\BAR.TXT", 12,
     Reads{"root", "cluster 10", "cluster 11"}, FoundEvent("BAR.TXT")},
    {"fat32_root_chain_is_followed_first_cluster_first", true, "C:\\TWO.TXT", 60,
     Reads{"cluster 2", "cluster 3"}, FoundEvent("TWO.TXT")},
    {"fat32_component_in_the_second_cluster_of_its_directory", true, "C:\\DIR\\BAR.TXT", 12,
     Reads{"cluster 2", "cluster 3", "cluster 10", "cluster 11"}, FoundEvent("BAR.TXT")},
    {"fat16_directory_gives_its_own_first_cluster", false, "C:\\DIR", 10, Reads{"root"},
     FoundEvent("DIR")},
    {"fat16_doubled_leading_and_trailing_backslashes_skip_the_first_name_as_drive", false,
     "\\X\\\\DIR5\\INNER.DAT\\", 30, Reads{"root", "cluster 20"}, FoundEvent("INNER.DAT")},
    {"fat32_doubled_leading_and_trailing_backslashes_skip_the_first_name_as_drive", true,
     "\\X\\\\DIR5\\INNER.DAT\\", 30, std::nullopt, FoundEvent("INNER.DAT")},
    {"fat16_runs_of_backslashes_are_one_separator", false, "C:\\\\\\DIR5\\\\INNER.DAT\\\\", 30,
     Reads{"root", "cluster 20"}, FoundEvent("INNER.DAT")},
    // The request refuses another drive's path; the walk skips the drive
    // unread.
    {"fat16_drive_component_is_skipped_unread", false, "D:\\DIR5\\INNER.DAT", 30,
     Reads{"root", "cluster 20"}, FoundEvent("INNER.DAT")},
    {"fat16_lower_case_component_is_not_found", false, "C:\\foo.txt", std::nullopt, Reads{"root"},
     kNotInRoot},
    {"fat16_drive_alone_fails_silently", false, "C:", std::nullopt, Reads{}, std::nullopt},
    {"fat16_drive_and_backslash_fails_silently", false, "C:\\", std::nullopt, Reads{},
     std::nullopt},
    {"fat32_drive_alone_is_the_root_chain_unread", true, "C:", 2, Reads{}, std::nullopt},
    {"fat32_drive_and_backslashes_is_the_root_chain_unread", true, "C:\\\\\\", 2, Reads{},
     std::nullopt},
    {"fat16_empty_path_fails_silently", false, "", std::nullopt, Reads{}, std::nullopt},
    {"fat32_backslashes_only_fail_silently", true, "\\\\\\", std::nullopt, Reads{}, std::nullopt},
    {"fat16_last_component_an_empty_file_is_cluster_zero", false, "C:\\EMPTY.TXT", kNoCluster,
     Reads{"root"}, FoundEvent("EMPTY.TXT")},
    {"fat32_last_component_an_empty_file_is_cluster_zero", true, "C:\\EMPTY.TXT", kNoCluster,
     std::nullopt, FoundEvent("EMPTY.TXT")},
    {"fat16_intermediate_empty_file_fails_without_reading_a_cluster", false, "C:\\EMPTY.TXT\\X",
     std::nullopt, Reads{"root"}, kNotInDir},
    {"fat32_intermediate_empty_file_fails_without_reading_a_cluster", true, "C:\\EMPTY.TXT\\X",
     std::nullopt, Reads{"cluster 2", "cluster 3"}, kNotInDir},
    {"fat16_directory_entry_beyond_the_clusters_fails_before_any_read_of_it", false,
     "C:\\BADDIR\\X", std::nullopt, Reads{"root"}, kNotInDir},
    {"fat16_last_component_beyond_the_clusters_is_refused", false, "C:\\BADDIR", std::nullopt,
     Reads{"root"}, kNoDataCluster},
    {"fat32_last_component_beyond_the_clusters_is_refused", true, "C:\\BADDIR", std::nullopt,
     Reads{"cluster 2", "cluster 3"}, kNoDataCluster},
    {"fat16_name_missing_from_the_root", false, "C:\\NOSUCH.TXT", std::nullopt, Reads{"root"},
     kNotInRoot},
    {"fat16_name_missing_from_a_two_cluster_directory", false, "C:\\DIR\\NOSUCH.TXT", std::nullopt,
     Reads{"root", "cluster 10", "cluster 11"}, kNotInDir},
    {"fat32_name_missing_from_the_root_chain", true, "C:\\NOSUCH.TXT", std::nullopt,
     Reads{"cluster 2", "cluster 3"}, kNotInDir},
};

class PathWalkTable : public PathWalk, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(PathWalkTable, FindsTheFirstCluster) {
  const WalkCase& c = GetParam();
  Open(BuildTree(c.fat32));
  std::uint32_t cluster = kUntouched;
  const int result = GetFirstCluster(c.path.c_str(), &cluster);
  if (c.cluster.has_value()) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(cluster, *c.cluster);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cluster, kUntouched);
  }
  if (c.reads.has_value()) {
    EXPECT_EQ(Reads(), *c.reads);
  }
  const std::vector<TraceEvent> reports = trace_.Reports();
  if (c.report.has_value()) {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), *c.report) << trace_.Dump();
  } else {
    EXPECT_TRUE(reports.empty()) << trace_.Dump();
  }
  ASSERT_FALSE(trace_.events.empty());
  EXPECT_EQ(trace_.events.front(), TraceRecorder::Entry("GetFirstCluster()"));
  EXPECT_EQ(trace_.events.back(), TraceRecorder::Exit());
  ExpectBuffersReleased();
}

INSTANTIATE_TEST_SUITE_P(Walks, PathWalkTable, ::testing::ValuesIn(kWalks),
                         [](const ::testing::TestParamInfo<WalkCase>& param) {
                           return std::string(param.param.what);
                         });

TEST(NextPathComponent, SplitsLikeStrtokOnBackslashes) {
  struct Split {
    std::string path;
    std::vector<std::string> components;
  };
  const Split kSplits[] = {
      {"C:\\DIR\\FILE.TXT", {"C:", "DIR", "FILE.TXT"}},
      {"\\\\C:\\\\\\DIR\\\\", {"C:", "DIR"}},
      {"", {}},
      {"\\\\\\", {}},
      {"NAME", {"NAME"}},
      {"A\\B/C", {"A", "B/C"}},  // only the backslash separates
  };
  for (const Split& split : kSplits) {
    std::vector<char> text(split.path.begin(), split.path.end());
    text.push_back('\0');
    char* cursor = text.data();
    std::vector<std::string> got;
    while (const char* component = NextPathComponent(&cursor)) {
      got.emplace_back(component);
      ASSERT_LE(got.size(), 10u);
    }
    EXPECT_EQ(got, split.components) << split.path;
    EXPECT_EQ(NextPathComponent(&cursor), nullptr) << "stays at the end: " << split.path;
  }
}

// The root region of 20 entries ends in a partial sector: both sectors are
// read into a buffer of whole sectors, entries 16 to 19 are found, and what
// lies behind entry 19 in the last sector is not an entry.
TEST_F(PathWalk, Fat16RootRegionIsReadWholeWithItsPartialLastSector) {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 100, .rootEntries = 20});
  ASSERT_EQ(v.rootSectors, 2u);
  std::memcpy(v.EntrySlot(kRoot, 19), MakeDirEntry("LAST    TXT", kAttrArchive, 9).data(), 32);
  const std::size_t behind = static_cast<std::size_t>(v.rootDirSector) * 512 + std::size_t{20} * 32;
  std::memcpy(v.bytes.data() + behind, MakeDirEntry("GHOST   TXT", kAttrArchive, 8).data(), 32);
  Open(v);

  std::uint32_t cluster = kUntouched;
  EXPECT_EQ(GetFirstCluster("C:\\LAST.TXT", &cluster), 1);
  EXPECT_EQ(cluster, 9u);
  ASSERT_EQ(Reads(), (std::vector<std::string>{"root"}));
  EXPECT_EQ(platform_.reads.back().count, 1024u);
  EXPECT_EQ(PageAllocations(), (std::vector<std::size_t>{512, 1024}));  // cluster, root
  ExpectBuffersReleased();

  cluster = kUntouched;
  EXPECT_EQ(GetFirstCluster("C:\\GHOST.TXT", &cluster), 0);
  EXPECT_EQ(cluster, kUntouched);
  ExpectBuffersReleased();
}

// A FAT32 BPB_RootClus that names no data cluster: the root directory has no
// chain to search or to give, for a drive alone as for a path below it, and
// nothing is read.
TEST_F(PathWalk, Fat32RootClusterOutsideTheDataClustersFailsBeforeAnyRead) {
  const std::uint32_t limit = BuildTree(true).bpbClusters + 2;
  for (const std::uint32_t rootCluster : {0u, 1u, limit, 0x0FFFFFFFu}) {
    for (const char* path : {"C:", "C:\\", "C:\\FOO.TXT"}) {
      SCOPED_TRACE(std::to_string(rootCluster) + " " + path);
      CraftedVolume v = BuildTree(true);
      StoreLe32(v.bytes.data() + 44, rootCluster);  // BPB_RootClus
      Open(v);
      ASSERT_EQ(VolData.ClusterLimit, limit);
      std::uint32_t cluster = kUntouched;
      EXPECT_EQ(GetFirstCluster(path, &cluster), 0);
      EXPECT_EQ(cluster, kUntouched);
      EXPECT_EQ(Reads(), std::vector<std::string>{});
      EXPECT_EQ(trace_.Reports(), std::vector<TraceEvent>{kNotInDir}) << trace_.Dump();
      ExpectBuffersReleased();
    }
  }
}

// Directory chains that come back to a cluster they have passed: the walk
// ends with its own report after a bounded number of reads.
TEST_F(PathWalk, LoopingDirectoryChainEndsWithAnError) {
  struct Loop {  // NOLINT(clang-analyzer-optin.performance.Padding): rows read in this order
    const char* what;
    bool fat32;
    std::vector<std::uint32_t> chain;  // the directory's clusters; the last links back
    std::uint32_t backTo;
    const char* path;
  };
  const Loop kLoops[] = {
      {"cluster_links_to_itself", false, {40}, 40, "C:\\LOOP\\NOSUCH.TXT"},
      {"two_clusters_link_to_each_other", false, {40, 41}, 40, "C:\\LOOP\\NOSUCH.TXT"},
      {"tail_runs_into_a_circle", false, {40, 41, 42, 43, 44}, 42, "C:\\LOOP\\NOSUCH.TXT"},
      {"long_circle_through_most_of_the_volume", false, {}, 3, "C:\\LOOP\\NOSUCH.TXT"},
      {"fat32_root_chain_circles", true, {2, 3, 4}, 2, "C:\\NOSUCH.TXT"},
  };
  for (const Loop& loop : kLoops) {
    SCOPED_TRACE(loop.what);
    CraftedVolume v = loop.fat32 ? CraftedVolume::Fat32({.clusters = 100})
                                 : CraftedVolume::Fat16({.clusters = 100});
    std::vector<std::uint32_t> chain = loop.chain;
    if (chain.empty()) {
      for (std::uint32_t c = 3; c <= 101; ++c) {
        chain.push_back(c);
      }
    }
    v.Chain(chain, loop.backTo);
    if (!loop.fat32) {
      v.AddEntry(kRoot, "LOOP       ", kAttrDirectory, chain.front());
    }
    Open(v);

    std::uint32_t cluster = kUntouched;
    EXPECT_EQ(GetFirstCluster(loop.path, &cluster), 0);
    EXPECT_EQ(cluster, kUntouched);
    const std::vector<TraceEvent> reports = trace_.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), kLoop) << trace_.Dump();
    // Every cluster of the chain is searched, and the circle is not gone
    // round more than a few times.
    EXPECT_GE(Reads().size(), chain.size());
    EXPECT_LE(Reads().size(), 4 * chain.size() + 2);
    ExpectBuffersReleased();
  }
}

// A sound directory whose chain passes every data cluster of the volume, the
// name in its very last cluster, is searched to its end and not taken for a
// circle. The volume is cut down to its first 60 clusters after the opening.
TEST_F(PathWalk, DirectoryThroughEveryClusterIsNotTakenForALoop) {
  for (const bool fat32 : {false, true}) {
    SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
    CraftedVolume v =
        fat32 ? CraftedVolume::Fat32({.clusters = 60}) : CraftedVolume::Fat16({.clusters = 60});
    std::vector<std::uint32_t> chain;
    for (std::uint32_t c = 2; c <= 61; ++c) {
      chain.push_back(c);
    }
    if (!fat32) {
      v.AddEntry(kRoot, "BIGDIR     ", kAttrDirectory, 2);
    }
    v.Chain(chain);
    for (std::uint32_t c : chain) {
      FillCluster(v, c);
    }
    std::memcpy(v.EntrySlot(61, 15), MakeDirEntry("LAST    TXT", kAttrArchive, 0).data(), 32);
    Open(v);
    VolData.ClusterLimit = 62;

    std::uint32_t cluster = kUntouched;
    EXPECT_EQ(GetFirstCluster(fat32 ? "C:\\LAST.TXT" : "C:\\BIGDIR\\LAST.TXT", &cluster), 1)
        << trace_.Dump();
    EXPECT_EQ(cluster, 0u);
    EXPECT_EQ(Reads().size(), fat32 ? 60u : 61u);
    ExpectBuffersReleased();
  }
}

// The walk copies the path into room for 263 characters: a path of 263 is
// walked, one of 264 is refused before anything is read.
TEST_F(PathWalk, PathLongerThan263CharactersIsRefused) {
  Open(BuildTree(false));
  const std::string name = "FOO.TXT";
  std::string longest = "C:" + std::string(263 - 2 - name.size(), '\\') + name;
  ASSERT_EQ(longest.size(), 263u);
  std::uint32_t cluster = kUntouched;
  EXPECT_EQ(GetFirstCluster(longest.c_str(), &cluster), 1);
  EXPECT_EQ(cluster, 5u);

  for (const std::size_t length : {264u, 265u, 4000u}) {
    const std::string tooLong = "C:" + std::string(length - 2 - name.size(), '\\') + name;
    const std::size_t readsBefore = platform_.reads.size();
    trace_.Clear();
    cluster = kUntouched;
    EXPECT_EQ(GetFirstCluster(tooLong.c_str(), &cluster), 0) << length;
    EXPECT_EQ(cluster, kUntouched);
    EXPECT_EQ(platform_.reads.size(), readsBefore);
    EXPECT_EQ(trace_.Reports(), (std::vector<TraceEvent>{TraceRecorder::Error(
                                    "GetFirstCluster - path longer than 263 characters", -1)}));
    ExpectBuffersReleased();
  }
}

// Every failing platform call on the way: the walk gives up with its report,
// the variable keeps its value and every buffer is released.
TEST_F(PathWalk, EveryBufferIsReleasedWhenAStepFails) {
  struct Fault {  // NOLINT(clang-analyzer-optin.performance.Padding): rows read in this order
    const char* what;
    bool fat32;
    const char* path;
    Op op;
    int nth;
    bool shortRead;
    TraceEvent report;
  };
  const TraceEvent kAlloc = TraceRecorder::Error("UpdateDirs - VirtualAlloc", 8);
  const TraceEvent kReadSectors = TraceRecorder::Text("GetFirstCluster - ReadSectors Error");
  const TraceEvent kReadCluster = TraceRecorder::Error("GetFirstCluster - ReadCluster", -1);
  const Fault kFaults[] = {
      {"fat16_cluster_buffer_allocation", false, "C:\\FOO.TXT", Op::kAllocPages, 1, false, kAlloc},
      {"fat32_cluster_buffer_allocation", true, "C:\\FOO.TXT", Op::kAllocPages, 1, false, kAlloc},
      {"fat16_root_buffer_allocation", false, "C:\\FOO.TXT", Op::kAllocPages, 2, false, kAlloc},
      {"fat16_root_read", false, "C:\\DIR\\BAR.TXT", Op::kRead, 1, false, kReadSectors},
      {"fat16_root_seek", false, "C:\\DIR\\BAR.TXT", Op::kSeek, 1, false, kReadSectors},
      {"fat16_root_read_delivering_nothing_fails", false, "C:\\DIR\\BAR.TXT", Op::kRead, 1, true,
       kReadSectors},
      {"fat16_first_directory_cluster_read", false, "C:\\DIR\\BAR.TXT", Op::kRead, 2, false,
       kReadCluster},
      {"fat16_second_directory_cluster_read", false, "C:\\DIR\\BAR.TXT", Op::kRead, 3, false,
       kReadCluster},
      {"fat16_second_directory_cluster_seek", false, "C:\\DIR\\BAR.TXT", Op::kSeek, 3, false,
       kReadCluster},
      {"fat32_first_root_cluster_read", true, "C:\\DIR\\BAR.TXT", Op::kRead, 1, false,
       kReadCluster},
      {"fat32_subdirectory_cluster_read", true, "C:\\DIR\\BAR.TXT", Op::kRead, 4, false,
       kReadCluster},
  };
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.what);
    Open(BuildTree(fault.fat32));
    FaultInjector faults;
    if (fault.shortRead) {
      faults.ShortReadNth(fault.nth, 0);
    } else {
      faults.FailNth(fault.op, fault.nth, 8);
    }
    std::uint32_t cluster = kUntouched;
    EXPECT_EQ(GetFirstCluster(fault.path, &cluster), 0);
    EXPECT_TRUE(faults.Fired());
    EXPECT_EQ(cluster, kUntouched);
    const std::vector<TraceEvent> reports = trace_.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), fault.report) << trace_.Dump();
    EXPECT_EQ(trace_.events.back(), TraceRecorder::Exit());
    ExpectBuffersReleased();
  }
}

}  // namespace
}  // namespace fatextents::testing
