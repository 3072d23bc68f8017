// Turning a cluster chain of the in-memory FAT into the list of runs: the
// chains as one table, then what happens when the chain runs in a circle,
// when the list cannot be allocated and when the first cluster lies beyond
// the FAT.
#include "files/extent_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/volume_open.h"
#include "core/vol_data.h"
#include "support/crafted_volume.h"
#include "support/list_runs.h"
#include "support/memory_platform.h"
#include "volume/fat_table.h"

namespace fatextents::testing {
namespace {

using Link = std::pair<std::uint32_t, std::uint32_t>;  // FAT entry of a cluster

constexpr std::uint32_t kEnd16 = 0xFFFF;
constexpr std::uint32_t kEnd32 = 0x0FFFFFFF;
constexpr std::uint32_t kBad16 = 0xFFF7;

// A crafted volume opened as drive C:, its FAT read, and then given the
// ClusterLimit the chain is about: a volume of its type counts thousands of
// clusters, and the chains here need only a few. With fatSectors set, the
// in-memory FAT is made again of that many sectors, so that AddressSanitizer
// sees any look-up past its end.
class ExtentList : public ::testing::Test {
 protected:
  void Open(bool fat32, std::uint32_t clusterLimit, const std::vector<Link>& links,
            std::uint32_t fatSectors = 0) {
    CraftedVolume v = fat32 ? CraftedVolume::Fat32({.clusters = clusterLimit - 2})
                            : CraftedVolume::Fat16({.clusters = clusterLimit - 2});
    for (const auto& [cluster, value] : links) {
      v.SetFat(cluster, value);
    }
    platform_.SetImage('C', v.bytes);
    ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
    ASSERT_EQ(VolData.ClusterLimit, v.bpbClusters + 2);
    if (fatSectors != 0) {
      FreeGlobalFAT();
      VolData.SectorsPerFAT = fatSectors;
      ASSERT_EQ(InitializeGlobalFAT(), 1);
    }
    ASSERT_EQ(ReadInvalidFAT(nullptr), 1);
    VolData.ClusterLimit = clusterLimit;
    trace_.Clear();
  }

  MemoryPlatform platform_;
  TraceRecorder trace_;
};

struct ChainCase {
  const char* what;
  bool fat32;
  std::uint32_t clusterLimit;
  std::vector<Link> links;
  std::uint32_t first;
  std::vector<ListRun> runs;
};

const ChainCase kChains[] = {
    {"consecutive_clusters_are_one_run", false, 100, {{5, 6}, {6, 7}, {7, kEnd16}}, 5, {{5, 3}}},
    {"gap_starts_a_second_run",
     false,
     100,
     {{5, 6}, {6, 9}, {9, 10}, {10, kEnd16}},
     5,
     {{5, 2}, {9, 2}}},
    {"jump_back_keeps_chain_order", false, 100, {{9, 5}, {5, 6}, {6, kEnd16}}, 9, {{9, 1}, {5, 2}}},
    {"one_lower_after_one_higher_is_three_runs",
     false,
     100,
     {{5, 7}, {7, 6}, {6, kEnd16}},
     5,
     {{5, 1}, {7, 1}, {6, 1}}},
    {"single_cluster", false, 100, {{42, kEnd16}}, 42, {{42, 1}}},
    {"fat16_empty_file_is_cluster_zero_once", false, 100, {}, 0, {{0, 1}}},
    {"fat32_empty_file_is_cluster_zero_once", true, 100, {}, 0, {{0, 1}}},
    {"cluster_zero_whose_entry_holds_one_is_alone",
     false,
     100,
     {{0, 1}, {1, 2}, {2, kEnd16}},
     0,
     {{0, 1}}},
    {"cluster_one_continues_into_cluster_two",
     false,
     100,
     {{1, 2}, {2, 3}, {3, kEnd16}},
     1,
     {{1, 3}}},
    {"free_first_entry_is_that_cluster_alone", false, 100, {{20, 0}}, 20, {{20, 1}}},
    {"entry_of_one_ends_the_chain", false, 100, {{20, 21}, {21, 1}}, 20, {{20, 2}}},
    {"bad_cluster_mark_ends_the_chain", false, 100, {{5, 6}, {6, kBad16}}, 5, {{5, 2}}},
    {"step_onto_the_cluster_limit_ends_the_run",
     false,
     10,
     {{8, 9}, {9, 10}, {10, 11}},
     8,
     {{8, 2}}},
    {"step_onto_the_cluster_limit_after_a_jump", false, 10, {{3, 9}, {9, 10}}, 3, {{3, 1}, {9, 1}}},
    {"last_valid_cluster_ends_a_run_that_reaches_it",
     false,
     10,
     {{7, 8}, {8, 9}, {9, kEnd16}},
     7,
     {{7, 3}}},
    {"first_cluster_at_the_limit_still_has_its_entry_followed",
     false,
     10,
     {{10, 5}, {5, kEnd16}},
     10,
     {{10, 1}, {5, 1}}},
    {"fat32_top_four_bits_are_not_part_of_the_entry",
     true,
     100,
     {{5, 0xF0000006}, {6, kEnd32}},
     5,
     {{5, 2}}},
    {"fat32_end_mark_with_top_bits_set", true, 100, {{5, 6}, {6, 0xFFFFFFFF}}, 5, {{5, 2}}},
    {"fat32_step_onto_the_cluster_limit_ends_the_run",
     true,
     10,
     {{8, 9}, {9, 10}, {10, 11}},
     8,
     {{8, 2}}},
    {"fat32_jump_back_and_forth",
     true,
     100,
     {{50, 51}, {51, 3}, {3, 4}, {4, 52}, {52, kEnd32}},
     50,
     {{50, 2}, {3, 2}, {52, 1}}},
    {"long_run_broken_inside_a_scan_block",
     false,
     100,
     [] {
       std::vector<Link> links;
       for (std::uint32_t c = 2; c < 40; ++c) {
         links.emplace_back(c, c + 1);
       }
       links.emplace_back(40, 60);  // 39 clusters, then a jump
       for (std::uint32_t c = 60; c < 77; ++c) {
         links.emplace_back(c, c + 1);
       }
       links.emplace_back(77, kEnd16);
       return links;
     }(),
     2,
     {{2, 39}, {60, 18}}},
    {"long_run_whose_next_entry_is_the_cluster_limit",
     false,
     100,
     [] {
       std::vector<Link> links;
       for (std::uint32_t c = 2; c < 100; ++c) {
         links.emplace_back(c, c + 1);
       }  // cluster 99 holds 100, the limit
       return links;
     }(),
     2,
     {{2, 98}}},
    {"fat32_long_run_with_top_bits_set_inside",
     true,
     100,
     [] {
       std::vector<Link> links;
       for (std::uint32_t c = 10; c < 50; ++c) {
         links.emplace_back(c, (c + 1) | (c == 30 ? 0xF0000000u : 0u));
       }
       links.emplace_back(50, kEnd32);
       return links;
     }(),
     10,
     {{10, 41}}},
    {"chain_through_every_cluster_is_one_run",
     false,
     40,
     [] {
       std::vector<Link> links;
       for (std::uint32_t c = 2; c < 39; ++c) {
         links.emplace_back(c, c + 1);
       }
       links.emplace_back(39, kEnd16);
       return links;
     }(),
     2,
     {{2, 38}}},
};

class ExtentListTable : public ExtentList, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ExtentListTable, BuildsTheRunsInChainOrder) {
  const ChainCase& c = GetParam();
  Open(c.fat32, c.clusterLimit, c.links);
  FILE_LIST_HEADER previous{};
  FILE_LIST_HEADER* list = &previous;
  ASSERT_EQ(BuildFileList(&list, c.first), 1) << trace_.Dump();
  ASSERT_NE(list, &previous);
  EXPECT_EQ(Runs(list), c.runs);
  // One block of exactly EntryCount * 8 + 8 bytes.
  EXPECT_EQ(platform_.listAllocations, 1);
  EXPECT_EQ(platform_.OutstandingLists(), 1u);
  EXPECT_TRUE(trace_.events.empty()) << trace_.Dump();
  FreeMemory(list);
  EXPECT_EQ(platform_.OutstandingLists(), 0u);
  EXPECT_EQ(platform_.badFrees, 0);
}

INSTANTIATE_TEST_SUITE_P(Chains, ExtentListTable, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase>& param) {
                           return std::string(param.param.what);
                         });

// The block holds the header and EntryCount records and nothing more: the
// list allocator is asked for exactly that, and the records written are the
// ones counted.
TEST_F(ExtentList, BlockIsEntryCountTimesEightPlusEight) {
  std::vector<Link> links;
  // 2, 4, 6, ... 60: thirty runs of one cluster.
  for (std::uint32_t c = 2; c < 60; c += 2) {
    links.emplace_back(c, c + 2);
  }
  links.emplace_back(60, kEnd16);
  Open(false, 100, links);
  static std::vector<std::size_t> s_sizes;
  static void* (*s_inner)(std::size_t) = nullptr;
  s_sizes.clear();
  PlatformOps ops = Platform();
  s_inner = ops.AllocList;
  ops.AllocList = [](std::size_t size) {
    s_sizes.push_back(size);
    return s_inner(size);
  };
  const PlatformOps saved = SetPlatform(ops);
  FILE_LIST_HEADER* list = nullptr;
  ASSERT_EQ(BuildFileList(&list, 2), 1);
  SetPlatform(saved);
  ASSERT_EQ(list->EntryCount, 30u);
  EXPECT_EQ(s_sizes, (std::vector<std::size_t>{30 * 8 + 8}));
  EXPECT_EQ(Runs(list).back(), (ListRun{60, 1}));
  FreeMemory(list);
}

// A pointer that already held a list gets a new block; the old one is left
// to its owner.
TEST_F(ExtentList, SecondListDoesNotReleaseTheFirst) {
  Open(false, 100, {{5, 6}, {6, kEnd16}});
  FILE_LIST_HEADER* list = nullptr;
  ASSERT_EQ(BuildFileList(&list, 5), 1);
  FILE_LIST_HEADER* first = list;
  ASSERT_EQ(BuildFileList(&list, 5), 1);
  EXPECT_NE(list, first);
  EXPECT_EQ(platform_.OutstandingLists(), 2u);
  EXPECT_EQ(Runs(first), Runs(list));
  FreeMemory(first);
  FreeMemory(list);
  EXPECT_EQ(platform_.badFrees, 0);
}

// A chain that comes back to a cluster it has passed never reaches its end:
// the build stops, reports the loop, allocates nothing and stores nothing.
TEST_F(ExtentList, LoopingChainStoresNothing) {
  struct Loop {
    const char* what;
    bool fat32;
    std::uint32_t first;
    std::vector<Link> links;
  };
  std::vector<Link> ring;  // every cluster, the last one back to the first
  for (std::uint32_t c = 2; c < 99; ++c) {
    ring.emplace_back(c, c + 1);
  }
  ring.emplace_back(99, 2);
  std::vector<Link> runRing;  // one long run whose end jumps back into it
  for (std::uint32_t c = 10; c < 60; ++c) {
    runRing.emplace_back(c, c + 1);
  }
  runRing.emplace_back(60, 30);
  const Loop kLoops[] = {
      {"cluster_links_to_itself", false, 7, {{7, 7}}},
      {"two_clusters_link_to_each_other", false, 5, {{5, 9}, {9, 5}}},
      {"back_to_the_first_of_a_run", false, 5, {{5, 6}, {6, 7}, {7, 5}}},
      {"tail_runs_into_a_circle", false, 3, {{3, 20}, {20, 8}, {8, 9}, {9, 20}}},
      {"ring_through_every_cluster", false, 2, ring},
      {"run_jumps_back_into_itself", false, 10, runRing},
      {"fat32_circle_with_top_bits_set", true, 5, {{5, 0xF0000006}, {6, 0x10000005}}},
      {"invalid_first_cluster_leads_into_a_circle", false, 0, {{0, 5}, {5, 6}, {6, 5}}},
  };
  for (const Loop& loop : kLoops) {
    SCOPED_TRACE(loop.what);
    Open(loop.fat32, 100, loop.links);
    const int allocationsBefore = platform_.listAllocations;
    FILE_LIST_HEADER previous{};
    FILE_LIST_HEADER* list = &previous;
    EXPECT_EQ(BuildFileList(&list, loop.first), 0);
    EXPECT_EQ(list, &previous);
    EXPECT_EQ(platform_.listAllocations, allocationsBefore);
    EXPECT_EQ(platform_.OutstandingLists(), 0u);
    EXPECT_EQ(
        trace_.Reports(),
        (std::vector<TraceEvent>{TraceRecorder::Error("BuildFileList - cluster chain loop", -1)}));
  }
}

TEST_F(ExtentList, FailedListAllocationStoresNothing) {
  Open(false, 100, {{5, 6}, {6, 9}, {9, kEnd16}});
  FaultInjector faults;
  faults.FailNth(Op::kAllocList, 1, 8);
  FILE_LIST_HEADER previous{};
  FILE_LIST_HEADER* list = &previous;
  EXPECT_EQ(BuildFileList(&list, 5), 0);
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(list, &previous);
  EXPECT_EQ(platform_.OutstandingLists(), 0u);
  EXPECT_EQ(trace_.Reports(),
            (std::vector<TraceEvent>{TraceRecorder::Error("BuildFileList - operator new", -1)}));
}

// A first cluster from a damaged directory entry may lie beyond the entries
// that the in-memory FAT holds; the FAT block is exactly one sector here, so
// any look-up beyond it is an AddressSanitizer error. Such a cluster is the
// whole chain.
TEST_F(ExtentList, FirstClusterBeyondTheFatIsNotLookedUp) {
  struct Beyond {
    bool fat32;
    std::uint32_t first;
  };
  const Beyond kBeyond[] = {
      {false, 256}, {false, 257}, {false, 1000},      {false, 0xFFFF},
      {true, 128},  {true, 129},  {true, 0x0FFFFFFF}, {true, 0xFFFFFFFF},
  };
  for (const Beyond& beyond : kBeyond) {
    SCOPED_TRACE(std::string(beyond.fat32 ? "FAT32 " : "FAT16 ") + std::to_string(beyond.first));
    Open(beyond.fat32, 10, {}, 1);
    ASSERT_EQ(VolData.FatEntryCount, beyond.fat32 ? 128u : 256u);
    ASSERT_EQ(platform_.pageSizes.back(), 512u);
    FILE_LIST_HEADER* list = nullptr;
    ASSERT_EQ(BuildFileList(&list, beyond.first), 1);
    EXPECT_EQ(Runs(list), (std::vector<ListRun>{{beyond.first, 1}}));
    FreeMemory(list);
  }
}

// The last entry of the FAT block is looked up like any other.
TEST_F(ExtentList, LastEntryOfTheFatIsFollowed) {
  Open(true, 128, {{127, 3}, {3, kEnd32}}, 1);
  ASSERT_EQ(VolData.FatEntryCount, 128u);
  FILE_LIST_HEADER* list = nullptr;
  ASSERT_EQ(BuildFileList(&list, 127), 1);
  EXPECT_EQ(Runs(list), (std::vector<ListRun>{{127, 1}, {3, 1}}));
  FreeMemory(list);
}

}  // namespace
}  // namespace fatextents::testing
