// `fatextents runs` on real FAT16 and FAT32 images: every file and directory
// checked against mshowfat, the JSON parsed back, the byte ranges read back
// from the image, the trace and the text form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tool/json_schema_check.h"
#include "tool/tool_fixture.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

// Asks the command for paths on a populated image and holds its answers against mshowfat, the raw
// image bytes and the fixture's own file contents. The JSON test covers the whole tree in one call
// and joins the reported byte ranges to rebuild each file. The text tests pin the printed lines
// one after another, for a fragmented file and for an empty one. The remaining tests cover paths
// that do not exist and --trace, where stdout must stay a clean document while stderr carries the
// messages.
class RunsCommandTest : public PopulatedImageTest {};

TEST_P(RunsCommandTest, EveryEntryMatchesMshowfatAndItsBytesReadBack) {
  MtoolsImage& image = *fixture_.image;
  const std::vector<std::uint8_t> bytes = image.Bytes();
  const ImageLayout layout = ReadLayout(bytes);
  std::vector<std::string> args = {"runs", "--json", image.path()};
  // All paths go into a single call, and results are expected in the order given: files[i] below
  // is matched with tree[i] by position alone.
  for (const MtoolsEntry& entry : fixture_.tree) {
    args.push_back(entry.longPath);
  }
  const ToolResult result = RunTool(args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const json doc = json::parse(result.out);
  EXPECT_EQ(doc["volume"], image.path());
  EXPECT_TRUE(doc["errors"].empty());
  ASSERT_EQ(doc["files"].size(), fixture_.tree.size());

  EXPECT_EQ(SchemaFaults(result.out, "runs_document"), "");

  bool sawEmpty = false;
  for (std::size_t i = 0; i < fixture_.tree.size(); ++i) {
    const MtoolsEntry& entry = fixture_.tree[i];
    const json& file = doc["files"][i];
    SCOPED_TRACE(entry.longPath);
    EXPECT_EQ(file["path"], entry.longPath);
    EXPECT_EQ(file["short_path"], "C:" + entry.shortPath);
    EXPECT_EQ(file["directory"], entry.isDirectory);
    const std::string* contents =
        entry.isDirectory ? nullptr : &fixture_.contents.at(entry.longPath);
    // A directory has no contents in the fixture, and FAT directory entries record a size of 0 for
    // directories.
    EXPECT_EQ(file["size"], contents == nullptr ? 0 : contents->size());
    std::vector<MtoolsRun> runs;
    ASSERT_TRUE(image.ShowFat(entry.longPath, &runs)) << image.error();
    // This branch must leave the loop early, since the checks after it read runs[0].
    if (runs.empty()) {  // the empty file: no cluster, no run, no byte
      sawEmpty = true;
      EXPECT_EQ(file["first_cluster"], 0u);
      EXPECT_EQ(file["fragments"], 0u);
      EXPECT_EQ(file["extents"], json::array());
      EXPECT_EQ(file["byte_ranges"], json::array());
      EXPECT_EQ(file["allocated"], 0u);
      continue;
    }
    EXPECT_EQ(file["first_cluster"], runs[0].start);
    EXPECT_EQ(file["fragments"], runs.size());
    ASSERT_EQ(file["extents"].size(), runs.size());
    ASSERT_EQ(file["byte_ranges"].size(), runs.size());
    std::uint64_t allocated = 0;
    std::string readBack;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      EXPECT_EQ(file["extents"][r][0], runs[r].start);
      EXPECT_EQ(file["extents"][r][1], runs[r].count);
      // Widened to 64 bits before multiplying, so that the product cannot overflow 32 bits.
      // Allocated space counts whole clusters, even where the file's data ends inside the last
      // one.
      allocated += std::uint64_t{runs[r].count} * layout.ClusterBytes();
      const std::uint64_t offset = file["byte_ranges"][r][0];
      const std::uint64_t length = file["byte_ranges"][r][1];
      EXPECT_EQ(offset, layout.ClusterOffset(runs[r].start));
      // Whole clusters, but the last range of a file, which ends with the
      // file's data.
      if (contents == nullptr || r + 1 < runs.size()) {
        EXPECT_EQ(length, std::uint64_t{runs[r].count} * layout.ClusterBytes());
      }
      // Must stop the test on failure: the next line reads this range straight out of the buffer
      // and would run past its end.
      ASSERT_LE(offset + length, bytes.size());
      // Ranges are joined in chain order, so a fragmented file comes out whole only if both the
      // ranges and their order are right.
      readBack.append(reinterpret_cast<const char*>(bytes.data() + offset), length);
    }
    EXPECT_EQ(file["allocated"], allocated);
    if (contents != nullptr) {
      // This also checks the length of the last range, which the loop leaves open: 6000 bytes in
      // 512-byte clusters fill 12 clusters, or 6144 bytes, and a range running to the cluster's
      // end would add 144 bytes too many.
      EXPECT_EQ(readBack, *contents);  // every byte of the file, nothing after it
    }
  }
  // Without such a file the branch for empty ones would never run and the test would pass without
  // covering it.
  EXPECT_TRUE(sawEmpty) << "the fixture should hold an empty file";
}

TEST_P(RunsCommandTest, TextShowsShortPathFirstClusterAndEveryRun) {
  MtoolsImage& image = *fixture_.image;
  const std::string path = "/My Documents/Deep Folder Name/Long report spanning holes.txt";
  std::vector<MtoolsRun> runs;
  ASSERT_TRUE(image.ShowFat(path, &runs));
  // One run would leave the order of the run lines and the shortened last length untested.
  ASSERT_GT(runs.size(), 1u) << "the fixture should fragment this file";
  // Any of the three path forms names the same file.
  for (const std::string& given :
       {path, path.substr(1),
        std::string("C:\\My Documents\\Deep Folder Name\\Long report spanning holes.txt")}) {
    const ToolResult result = RunTool({"runs", image.path(), given});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, path);  // as the volume names it, whatever form was typed
    std::getline(lines, line);
    // Each long name on the path appears as its 8.3 alias, not just the last one.
    EXPECT_EQ(line, "  short path     C:\\MYDOCU~1\\DEEPFO~1\\LONGRE~1.TXT");
    std::getline(lines, line);
    EXPECT_EQ(line, "  size           6000 bytes");
    std::getline(lines, line);
    EXPECT_EQ(line, "  first cluster  " + std::to_string(runs[0].start));
    std::getline(lines, line);
    EXPECT_EQ(line, "  fragments      " + std::to_string(runs.size()));
    std::uint64_t clusters = 0;
    for (const MtoolsRun& run : runs) {
      ASSERT_TRUE(std::getline(lines, line));
      // The cluster range is inclusive: a run of 5 from cluster 20 is shown as "clusters 20-24
      // (5)".
      EXPECT_NE(line.find("clusters " + std::to_string(run.start) + "-" +
                          std::to_string(run.start + run.count - 1) + " (" +
                          std::to_string(run.count) + ")"),
                std::string::npos)
          << line;
      clusters += run.count;
    }
    // The last run's bytes end with the file's: 6000 bytes of 512-byte clusters.
    EXPECT_NE(line.find(" length " + std::to_string(6000 - (clusters - runs.back().count) * 512)),
              std::string::npos)
        << line;
    std::getline(lines, line);
    EXPECT_EQ(line, "  allocated      " + std::to_string(clusters * 512) + " bytes");
    // Nothing may follow the allocated line, so a new line in the text form needs a change here
    // too.
    EXPECT_FALSE(std::getline(lines, line)) << line;
  }
}

TEST_P(RunsCommandTest, AnEmptyFileHasNoRunInTheText) {
  const ToolResult result = RunTool({"runs", fixture_.image->path(), "/empty.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The path is typed in lower case but printed as the volume names it. An empty file has no run
  // lines and no allocated line; one closing line takes their place.
  EXPECT_EQ(result.out,
            "/EMPTY.TXT\n"
            "  short path     C:\\EMPTY.TXT\n"
            "  size           0 bytes\n"
            "  first cluster  0\n"
            "  fragments      0\n"
            "  no clusters: nothing on the volume\n");
}

TEST_P(RunsCommandTest, MissingPathsAreReportedAndTheOthersStillPrinted) {
  MtoolsImage& image = *fixture_.image;
  // The one path that exists stands between two that do not, so the command has to carry on after
  // the first failure and still report the last.
  const ToolResult result = RunTool({"runs", "--json", image.path(), "/No such file.txt",
                                     "/DCIM/Picture number 3.jpg", "/Nowhere/x.txt"});
  EXPECT_EQ(result.status, 1);
  const json doc = json::parse(result.out);
  ASSERT_EQ(doc["files"].size(), 1u);
  EXPECT_EQ(doc["files"][0]["path"], "/DCIM/Picture number 3.jpg");
  ASSERT_EQ(doc["errors"].size(), 2u);
  EXPECT_EQ(doc["errors"][0]["path"], "/No such file.txt");
  EXPECT_EQ(doc["errors"][0]["message"], "no such file or directory");
  EXPECT_EQ(doc["errors"][1]["path"], "/Nowhere/x.txt");
  // A missing last name and a missing directory before it give different messages, in the JSON as
  // on stderr.
  EXPECT_EQ(doc["errors"][1]["message"], "no such directory on the path");
  // One line on stderr per missing path, naming the volume and the path.
  EXPECT_EQ(result.err, "fatextents: " + image.path() +
                            ": /No such file.txt: no such file or directory\n" + "fatextents: " +
                            image.path() + ": /Nowhere/x.txt: no such directory on the path\n");
}

TEST_P(RunsCommandTest, TraceSendsTheLibrarysEventsToStderrOnePerLine) {
  MtoolsImage& image = *fixture_.image;
  // The same command without --trace: shows that stderr is otherwise empty and gives the document
  // to compare with.
  const ToolResult quiet = RunTool({"runs", "--json", image.path(), "/DCIM/Picture number 1.jpg"});
  EXPECT_EQ(quiet.err, "");
  const ToolResult traced =
      RunTool({"runs", "--json", "--trace", image.path(), "/DCIM/Picture number 1.jpg"});
  ASSERT_EQ(traced.status, 0);
  EXPECT_EQ(json::parse(traced.out), json::parse(quiet.out));  // stdout stays one document
  if (GetParam() == 12) {
    // The library does not open FAT12: nothing of it to trace.
    EXPECT_EQ(traced.err, "");
    return;
  }
  std::istringstream lines(traced.err);
  std::string line;
  int entries = 0;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. It
    // fails on any stderr line that is not a trace event.
    EXPECT_EQ(line.rfind("trace: ", 0), 0u) << line;
    if (line.rfind("trace: enter ", 0) == 0) {
      ++entries;
    }
  }
  // Lower bounds only, so the test does not depend on the exact number of events.
  EXPECT_GT(count, 3);
  EXPECT_GT(entries, 0);
  EXPECT_NE(traced.err.find("GetFirstCluster"), std::string::npos) << traced.err;
}

// The parameter is the FAT width; FAT12 runs every test too, but leaves the trace test early.
INSTANTIATE_TEST_SUITE_P(FatTypes, RunsCommandTest, ::testing::Values(12, 16, 32), FatTypeName);

}  // namespace
}  // namespace fatextents::testing
