// Every way the file extents request fails, on crafted volumes served from
// memory: the reports, the host's list pointer and cluster variable left as
// they were, and nothing left allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/request_fixture.h"

namespace fatextents::testing {
namespace {

// Every way the request fails: result 0, the host's list pointer and cluster
// variable as they were, nothing left allocated, and the reports that end
// the trace.
struct FailureCase {  // NOLINT(clang-analyzer-optin.performance.Padding): rows read in this order
  const char* what;
  bool fat32;
  const char* path;
  // Goes into the host's cluster variable before the request, and the test expects the same value
  // back. The rows named for a valid host cluster pass 5 and the one named for an invalid cluster
  // passes 1, so both kinds are checked for being left alone.
  std::uint32_t hostCluster;
  // May be null when the volume or the path alone causes the failure. Otherwise it runs after the
  // volume is open and before the request.
  std::function<void(MemoryPlatform&, FaultInjector&)> arrange;
  // The tail of the trace, oldest first; earlier reports are not compared. Each row needs at least
  // one, because the test calls back() on it.
  std::vector<TraceEvent> lastReports;
  // When false, nothing is checked about reads.
  bool readsNothing;  // stops before the FAT is read
};

// Rows follow the request's stages: short path, FAT read, lookup, list building. Read counts start
// at the request: read 1 is the FAT's, so failing read 3 lets the FAT load and breaks the
// directory walk instead. The size rows pin the limit: 261 characters and a terminator need 262,
// and a needed size of exactly 261 is refused as well.
const FailureCase kFailures[] = {
    {"missing_file_fails_its_short_path",
     false,
     "C:\\NOSUCH.TXT",
     0,
     nullptr,
     {kOtherThanAccess},
     true},
    {"another_drive_is_refused_before_its_short_path",
     false,
     "Q:\\FOO.TXT",
     0,
     nullptr,
     {kNotOnTheOpenDrive},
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
       // The FAT32 root has a cluster chain, so this path passes the lookup that the FAT16
       // drive-alone row fails, and the request reaches the list allocation.
       p.SetShortPath(Answer("C:\\"));
       f.FailNth(Op::kAllocList, 1, 8);
     },
     {TraceRecorder::Error("BuildFileList - operator new", -1), kBuildFailed},
     false},
};

// FileExtents already brings the gtest fixture base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class RequestFailure : public FileExtents, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RequestFailure, LeavesTheHostsVariablesAsTheyWere) {
  const FailureCase& c = GetParam();
  // Must come before the injector is created, or the opening's own reads would shift the planned
  // call numbers.
  Open(c.fat32);
  FaultInjector faults;
  // Calling an empty std::function throws, and several rows pass nullptr.
  if (c.arrange) {
    c.arrange(platform_, faults);
  }
  const Outcome outcome = Request(c.path, c.hostCluster);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_TRUE(outcome.listUntouched);
  EXPECT_EQ(outcome.cluster, c.hostCluster);
  const std::vector<TraceEvent> reports = trace_.Reports();
  // Fatal on purpose: with fewer reports than expected, the iterator arithmetic below would step
  // in front of begin().
  ASSERT_GE(reports.size(), c.lastReports.size()) << trace_.Dump();
  EXPECT_EQ(std::vector<TraceEvent>(
                reports.end() - static_cast<std::ptrdiff_t>(c.lastReports.size()), reports.end()),
            c.lastReports)
      << trace_.Dump();
  if (c.readsNothing) {
    EXPECT_EQ(ReadsSinceOpen(), 0u);
    EXPECT_EQ(faults.Calls(Op::kRead), 0);
  }
  // Picks the rows that end at the FAT stage, including the one whose host cluster is valid.
  if (c.lastReports.back() == kFatReadFailed) {
    // The walk's buffer comes from a page allocation, so an unchanged count shows that the walk
    // never began.
    EXPECT_EQ(platform_.pageAllocations, pageAllocationsBefore_)
        << "no lookup after a failed FAT read";
  }
}

INSTANTIATE_TEST_SUITE_P(Request, RequestFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                           // gtest accepts only unique names of letters, digits and underscores
                           // here, which limits what a new row may be called.
                           return std::string(param.param.what);
                         });

}  // namespace
}  // namespace fatextents::testing
