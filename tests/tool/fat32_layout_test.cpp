// The command on a FAT32 volume whose BPB_RootEntCnt is not 0: FAT32 has no
// root region, so the walk and the short-path lookup find what mtools finds.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/mtools_image.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

// Mtools lays out a file in a subdirectory and a file in the root before the boot sector is
// patched, and mshowfat is asked only afterwards, so the expected runs are those mtools finds with
// the field already set. `runs` then covers the path lookup and `report` the walk.
TEST(Fat32LayoutTest, RootEntCntOnFat32MovesNothing) {
  MtoolsImage image({.fatBits = 32, .sizeKiB = 34000});
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.Mkdir("/DIR1")) << image.error();
  ASSERT_TRUE(image.Write("/DIR1/SEQ.TXT", std::string(3000, 's'))) << image.error();
  ASSERT_TRUE(image.Write("/Root File.txt", std::string(700, 'r'))) << image.error();
  {
    // Opening with in and out keeps the image's contents, where out alone would truncate it. The
    // block's end closes the stream, so the patch is written out before others read the image.
    std::fstream patch(image.path(), std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(17);  // BPB_RootEntCnt: 512
    // Little-endian 0x0200. At 32 bytes an entry, a reader honouring it would place the clusters
    // 16,384 bytes too far on. The explicit length matters because the first byte is NUL.
    patch.write("\x00\x02", 2);
    ASSERT_TRUE(patch.good());
  }
  std::vector<MtoolsRun> seq;
  std::vector<MtoolsRun> rootFile;
  ASSERT_TRUE(image.ShowFat("/DIR1/SEQ.TXT", &seq)) << image.error();
  ASSERT_TRUE(image.ShowFat("/Root File.txt", &rootFile)) << image.error();
  // The comparisons below use only the first run of each file.
  ASSERT_EQ(seq.size(), 1u);
  ASSERT_EQ(rootFile.size(), 1u);

  const ToolResult runs =
      RunTool({"runs", "--json", image.path(), "/DIR1/SEQ.TXT", "/Root File.txt"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  const json doc = json::parse(runs.out);
  ASSERT_EQ(doc["files"].size(), 2u);
  EXPECT_EQ(doc["files"][0]["extents"], json::array({{seq[0].start, seq[0].count}}));
  EXPECT_EQ(doc["files"][1]["extents"], json::array({{rootFile[0].start, rootFile[0].count}}));

  const ToolResult report = RunTool({"report", "--json", image.path()});
  ASSERT_EQ(report.status, 0) << report.err;
  const json summary = json::parse(report.out);
  EXPECT_EQ(summary["file_count"], 2);
  // DIR1 alone: the root is not counted.
  EXPECT_EQ(summary["directory_count"], 1);
  EXPECT_TRUE(summary["walk_errors"].empty()) << summary["walk_errors"];
  EXPECT_TRUE(summary["broken_chains"].empty()) << summary["broken_chains"];
}

}  // namespace
}  // namespace fatextents::testing
