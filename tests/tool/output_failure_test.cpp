// Every command's output when its reader cannot take it: a full device and a
// closed descriptor are reported on stderr with exit status 2; a pipe whose
// reader went away (`| head`) ends the output quietly with the status the
// command would have had.
#include <gtest/gtest.h>

#include <ostream>

#include "support/mtools_image.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

// Runs one command line per case against a standard output that cannot be written in one of three
// ways, then checks the exit status and stderr. The suite builds one image before its first test
// and shares it, and Args() puts that image's path into the case's arguments just before each run.
// The map test stands apart: its output goes to a path among the arguments, so it needs no
// replaced stdout and makes its own image.
struct OutputCase {
  const char* name;
  // A placeholder, because the cases are built when the tests are registered, before
  // SetUpTestSuite has made an image with a path.
  std::vector<std::string> args;  // "@IMG" the image
  // Read by the closed pipe test alone; the other two expect 2 whatever stands here.
  int status;                     // with every output written
};

// GoogleTest finds this by argument type; without it a failing case would be printed as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputFailureTest : public ::testing::TestWithParam<OutputCase> {
 protected:
  static void SetUpTestSuite() {
    image_ = new MtoolsImage({.fatBits = 16, .sizeKiB = 8192});
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->Write("/Hello world.txt", std::string(5000, 'h')));
  }
  static void TearDownTestSuite() { delete image_; }

  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) {
      args.push_back(a == "@IMG" ? image_->path() : a);
    }
    return args;
  }

  static MtoolsImage* image_;
};

MtoolsImage* OutputFailureTest::image_ = nullptr;

TEST_P(OutputFailureTest, AFullDeviceIsReportedAndExitsTwo) {
  const ToolResult result = RunToolWithStdout(Args(), StdoutTo::kDevFull);
  EXPECT_EQ(result.status, 2) << result.err;
  // A search, not a comparison: the case with a missing path may put a line of its own on stderr
  // too.
  EXPECT_NE(result.err.find("fatextents: standard output: cannot write: No space left on device"),
            std::string::npos)
      << result.err;
}

TEST_P(OutputFailureTest, AClosedDescriptorIsReportedAndExitsTwo) {
  const ToolResult result = RunToolWithStdout(Args(), StdoutTo::kClosed);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("fatextents: standard output: cannot write: Bad file descriptor"),
            std::string::npos)
      << result.err;
}

TEST_P(OutputFailureTest, AClosedPipeEndsQuietly) {
  const ToolResult result = RunToolWithStdout(Args(), StdoutTo::kClosedPipe);
  EXPECT_EQ(result.status, GetParam().status) << "-1: killed by SIGPIPE";
  if (GetParam().status == 0) {
    EXPECT_EQ(result.err, "");
  } else {
    // A command that ends with 1 has its own complaint to print, so only the write error is ruled
    // out.
    EXPECT_EQ(result.err.find("cannot write"), std::string::npos) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OutputFailureTest,
    ::testing::Values(
        OutputCase{"Runs", {"runs", "@IMG", "/Hello world.txt"}, 0},
        OutputCase{"RunsJson", {"runs", "--json", "@IMG", "/Hello world.txt"}, 0},
        OutputCase{"RunsWithAPathNotFound", {"runs", "@IMG", "/Hello world.txt", "/gone"}, 1},
        OutputCase{"Report", {"report", "@IMG"}, 0},
        OutputCase{"ReportJson", {"report", "--json", "@IMG"}, 0},
        OutputCase{"Help", {"--help"}, 0}),
    [](const ::testing::TestParamInfo<OutputCase>& param) {
      // Used as part of the test name, so each must be unique and hold only letters, digits or
      // underscores.
      return std::string(param.param.name);
    });

TEST(MapOutputFailureTest, AFullDeviceIsReportedAndExitsTwo) {
  MtoolsImage image({.fatBits = 16, .sizeKiB = 8192});
  ASSERT_TRUE(image.ok()) << image.error();
  const ToolResult result = RunTool({"map", image.path(), "/dev/full"});
  EXPECT_EQ(result.status, 2);
  // The message names the path given, where the other tests expect "standard output".
  EXPECT_NE(result.err.find("/dev/full: cannot write the map: No space left on device"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace fatextents::testing
