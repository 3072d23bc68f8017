// Every exit status of the command, and the one line on stderr that says
// what went wrong, naming the volume or the path and the reason.
#include <gtest/gtest.h>

#include <fstream>

#include "support/mtools_image.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // "@IMG" the FAT16 image, "@FAT12", "@JUNK", "@OUT"
  int status;
  const char* stderrHas;  // "" for an empty stderr
};

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {
 protected:
  static void SetUpTestSuite() {
    fat16_ = new MtoolsImage({.fatBits = 16, .sizeKiB = 8192});
    fat12_ = new MtoolsImage({.fatBits = 12, .sizeKiB = 1440});
    ASSERT_TRUE(fat16_->ok() && fat12_->ok());
    ASSERT_TRUE(fat16_->Write("/Hello world.txt", "hello"));
    junk_ = fat16_->path() + ".junk";
    std::ofstream(junk_) << std::string(4096, 'j');
  }
  static void TearDownTestSuite() {
    (void)std::remove(junk_.c_str());
    delete fat16_;
    delete fat12_;
  }
  static MtoolsImage* fat16_;
  static MtoolsImage* fat12_;
  static std::string junk_;
};

MtoolsImage* ExitStatusTest::fat16_ = nullptr;
MtoolsImage* ExitStatusTest::fat12_ = nullptr;
std::string ExitStatusTest::junk_;

TEST_P(ExitStatusTest, StatusAndMessage) {
  const ExitCase& c = GetParam();
  std::vector<std::string> args;
  const std::string out = fat16_->path() + ".svg";
  for (const std::string& a : c.args) {
    if (a == "@IMG") {
      args.push_back(fat16_->path());
    } else if (a == "@FAT12") {
      args.push_back(fat12_->path());
    } else if (a == "@JUNK") {
      args.push_back(junk_);
    } else if (a == "@OUT") {
      args.push_back(out);
    } else {
      args.push_back(a);
    }
  }
  const ToolResult result = RunTool(args);
  (void)std::remove(out.c_str());
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  if (std::string(c.stderrHas).empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ExitStatusTest,
    ::testing::Values(
        ExitCase{"HelpIsNoError", {"--help"}, 0, ""},
        ExitCase{"VersionIsNoError", {"--version"}, 0, ""},
        ExitCase{"RunsFoundEveryPath", {"runs", "@IMG", "/Hello world.txt"}, 0, ""},
        ExitCase{"RunsMissedAPath",
                 {"runs", "@IMG", "/Hello world.txt", "/gone.txt"},
                 1,
                 "/gone.txt: no such file or directory"},
        ExitCase{"ReportOnAGoodVolume", {"report", "@IMG"}, 0, ""},
        ExitCase{"MapOnAGoodVolume", {"map", "@IMG", "@OUT"}, 0, ""},
        ExitCase{"NoCommand", {}, 2, "A subcommand is required"},
        ExitCase{"UnknownCommand", {"defrag", "@IMG"}, 2, "subcommand"},
        ExitCase{"UnknownOption", {"report", "--fast", "@IMG"}, 2, "--fast"},
        ExitCase{"RunsWithoutPath", {"runs", "@IMG"}, 2, "PATH is required"},
        ExitCase{"TopIsNotANumber", {"report", "--top", "many", "@IMG"}, 2, "--top"},
        ExitCase{"NoCellsAtAll", {"map", "--cells", "0", "@IMG", "@OUT"}, 2, "--cells"},
        ExitCase{"RunsOnMissingVolume",
                 {"runs", "/nonexistent/vol.img", "/x"},
                 2,
                 "/nonexistent/vol.img: cannot open: No such file or directory"},
        ExitCase{"ReportOnMissingVolume",
                 {"report", "/nonexistent/vol.img"},
                 2,
                 "/nonexistent/vol.img: cannot open"},
        ExitCase{"MapOnMissingVolume",
                 {"map", "/nonexistent/vol.img", "@OUT"},
                 2,
                 "/nonexistent/vol.img: cannot open"},
        ExitCase{"RunsOnNoFatVolume", {"runs", "@JUNK", "/x"}, 2, "not a FAT16/FAT32 volume"},
        ExitCase{"ReportOnNoFatVolume", {"report", "@JUNK"}, 2, "not a FAT16/FAT32 volume"},
        ExitCase{"RunsOnFat12", {"runs", "@FAT12", "/x"}, 2, "FAT12 not supported"},
        ExitCase{"ReportOnFat12", {"report", "@FAT12"}, 2, "FAT12 not supported"},
        ExitCase{"MapOnFat12", {"map", "@FAT12", "@OUT"}, 2, "FAT12 not supported"},
        ExitCase{"MapToAnUnwritablePlace",
                 {"map", "@IMG", "/nonexistent/dir/map.svg"},
                 2,
                 "/nonexistent/dir/map.svg: cannot write the map"}),
    [](const ::testing::TestParamInfo<ExitCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace fatextents::testing
