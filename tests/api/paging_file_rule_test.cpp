// The paging-file rule of the file extents request: when the short form is
// refused with access denied, only the paging file in the root directory,
// under its usual name, goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/request_fixture.h"

namespace fatextents::testing {
namespace {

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
    {"open_drive_letter_in_lower_case_goes_on", "c:\\pagefile.sys", 5, std::nullopt},
    {"another_drive_letter_is_refused", "x:\\pagefile.sys", 5, kNotOnTheOpenDrive},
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

}  // namespace
}  // namespace fatextents::testing
