// Counts in the text outputs take the noun in the number that fits: a volume
// of one of each (one file of one byte, one directory, one sector per
// cluster, one free run, one FAT) says "1 file", "1 directory", "1 byte",
// "1 sector", "1 run", "1 FAT", never "1 files" or "sector(s)".
#include <gtest/gtest.h>

#include <string>

#include "support/mtools_image.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

TEST(CountedWordsTest, OneOfEachIsSaidInTheSingular) {
  MtoolsImage image({.fatBits = 16, .sizeKiB = 8192, .sectorsPerCluster = 1});
  ASSERT_TRUE(image.ok());
  // A volume of one FAT of its own, beside the scratch image.
  std::string output;
  const std::string onePath = image.directory() + "/one-fat.img";
  ASSERT_TRUE(
      RunProgram({"mkfs.fat", "-C", "-F", "16", "-f", "1", "-s", "1", onePath, "8192"}, &output))
      << output;
  ASSERT_TRUE(RunProgram({"sh", "-c",
                          "MTOOLS_SKIP_CHECK=1 mmd -i '" + onePath + "' ::/DIR && printf 1 > '" +
                              image.directory() + "/one' && MTOOLS_SKIP_CHECK=1 mcopy -i '" +
                              onePath + "' '" + image.directory() + "/one' ::/DIR/ONE.TXT"},
                         &output))
      << output;

  const ToolResult report = RunTool({"report", onePath});
  ASSERT_EQ(report.status, 0) << report.err;
  for (const char* words :
       {"1 sector per cluster", "1 FAT of ", "Entries      1 file, 1 directory\n",
        "of 1 file with clusters (0.0%), 0 directories\n", "Free space   1 run, largest "}) {
    EXPECT_NE(report.out.find(words), std::string::npos) << words << "\n" << report.out;
  }
  const ToolResult runs = RunTool({"runs", onePath, "/DIR/ONE.TXT"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  EXPECT_NE(runs.out.find("  size           1 byte\n"), std::string::npos) << runs.out;
  const ToolResult files = RunTool({"files", onePath, "/DIR/ONE.TXT"});
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_NE(files.out.find("  file           1 byte, 512 allocated\n"), std::string::npos)
      << files.out;
  const ToolResult map = RunTool({"map", onePath, "-"});
  ASSERT_EQ(map.status, 0) << map.err;
  EXPECT_NE(map.out.find("1 file with clusters, 0 fragmented (0.0%), 1.00 fragments per file; "
                         "1 file in all, 1 directory"),
            std::string::npos);
  EXPECT_NE(map.out.find(" free in 1 run, "), std::string::npos);
  for (const ToolResult* result : {&report, &runs, &files, &map}) {
    EXPECT_EQ(result->out.find("(s)"), std::string::npos) << result->out;
    EXPECT_EQ(result->out.find(" 1 runs"), std::string::npos);
    EXPECT_EQ(result->out.find(" 1 files"), std::string::npos);
    EXPECT_EQ(result->out.find(" 1 directories"), std::string::npos);
    EXPECT_EQ(result->out.find(" 1 bytes"), std::string::npos);
  }
}

}  // namespace
}  // namespace fatextents::testing
