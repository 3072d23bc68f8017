// A request with a NULL path, list pointer or cluster variable: refused with
// one error report before the short path is asked for or the FAT read, with
// nothing allocated and the host's other variables untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fatextents.h"
#include "support/crafted_volume.h"
#include "support/memory_platform.h"

namespace fatextents::testing {
namespace {

struct NullCase {
  const char* what;
  bool pathNull;
  bool listNull;
  bool clusterNull;
  const char* report;
};

const NullCase kNullCases[] = {
    {"path", true, false, false, "GetFATFileExtents - Invalid Parameter: path == NULL"},
    {"list", false, true, false, "GetFATFileExtents - Invalid Parameter: list == NULL"},
    {"first_cluster", false, false, true,
     "GetFATFileExtents - Invalid Parameter: firstCluster == NULL"},
    {"all_three_report_the_path", true, true, true,
     "GetFATFileExtents - Invalid Parameter: path == NULL"},
};

class NullArguments : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullArguments, AreRefusedBeforeAnythingIsDone) {
  const NullCase& c = GetParam();
  MemoryPlatform platform;
  CraftedVolume volume = CraftedVolume::Fat16({.clusters = 100});
  volume.AddEntry(kRoot, "FOO     TXT", kAttrArchive, 5, 10);
  volume.Chain({5});
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  const std::size_t readsBefore = platform.reads.size();
  const int pagesBefore = platform.pageAllocations;
  TraceRecorder trace;

  FILE_LIST_HEADER sentinel{};
  FILE_LIST_HEADER* list = &sentinel;
  std::uint32_t cluster = 5;  // valid: a request would skip the walk
  EXPECT_EQ(GetFATFileExtents(c.pathNull ? nullptr : "C:\\FOO.TXT", c.listNull ? nullptr : &list,
                              c.clusterNull ? nullptr : &cluster),
            0);
  EXPECT_EQ(trace.events, (std::vector<TraceEvent>{TraceRecorder::Error(c.report, -1)}));
  EXPECT_EQ(list, &sentinel);
  EXPECT_EQ(cluster, 5u);
  EXPECT_EQ(platform.shortPathCalls, 0);
  EXPECT_EQ(platform.reads.size(), readsBefore);
  EXPECT_EQ(platform.pageAllocations, pagesBefore);
  EXPECT_EQ(platform.listAllocations, 0);
  ExitGetFATFileExtents();
}

INSTANTIATE_TEST_SUITE_P(Request, NullArguments, ::testing::ValuesIn(kNullCases),
                         [](const ::testing::TestParamInfo<NullCase>& param) {
                           return std::string(param.param.what);
                         });

}  // namespace
}  // namespace fatextents::testing
