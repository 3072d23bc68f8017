// `fatextents report` on real images: the figures checked against mdir,
// mshowfat and the FAT read straight from the image, then the same image
// damaged on purpose (a cut chain, a cross-link, a circle, a bad mark, a lost
// cluster) and every fault found with the files involved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "tool/json_schema_check.h"
#include "tool/tool_fixture.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

// Compares what the report says with figures worked out independently, on a populated image of
// each FAT width. The first test recounts files, runs and used clusters from mtools and the raw
// FAT of an intact volume. The second takes the chains of five places before any damage, patches
// one FAT entry in each, and derives every expected figure from those earlier runs, so the runs
// must be read before the first patch. The last runs several commands in turn and looks at the
// image's access time after each.
class ReportCommandTest : public PopulatedImageTest {};

TEST_P(ReportCommandTest, FiguresAgreeWithMtoolsAndTheFat) {
  MtoolsImage& image = *fixture_.image;
  const std::vector<std::uint8_t> bytes = image.Bytes();
  const ImageLayout layout = ReadLayout(bytes);
  const ToolResult result = RunTool({"report", "--json", "--top", "3", image.path()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");  // no progress bar when stderr is no terminal
  EXPECT_EQ(SchemaFaults(result.out, "report_document"), "");
  const json doc = json::parse(result.out);

  std::uint64_t files = 0, directories = 0, fragmented = 0, inChains = 0;
  std::vector<std::size_t> fragments;
  for (const MtoolsEntry& entry : fixture_.tree) {
    const std::vector<MtoolsRun> runs = Runs(entry.longPath);
    for (const MtoolsRun& run : runs) {
      inChains += run.count;
    }
    (entry.isDirectory ? directories : files) += 1;
    // Directories count here, since the most_fragmented list ranks them along with files; the
    // counter below takes files alone, as fragmented_file_count does.
    if (runs.size() > 1) {
      fragments.push_back(runs.size());
    }
    if (!entry.isDirectory && runs.size() > 1) {
      ++fragmented;
    }
  }
  std::uint64_t used = 0;
  // Cluster numbers start at 2, so the last is clusterCount + 1: a volume of 100 clusters has 2 to
  // 101. Stopping at clusterCount would miss the last two.
  for (std::uint32_t c = 2; c < layout.clusterCount + 2; ++c) {
    if (ReadFatEntry(bytes, layout, c) != 0) {
      ++used;
    }
  }
  if (layout.fatBits == 32) {  // the root's chain, which mdir does not list
    // The end mark lies above the highest cluster number, so the range check also ends the walk.
    // On FAT12 and FAT16 the root has no clusters and adds nothing to the sum.
    for (std::uint32_t c = layout.rootCluster; c >= 2 && c < layout.clusterCount + 2;
         c = ReadFatEntry(bytes, layout, c)) {
      ++inChains;
    }
  }

  EXPECT_EQ(doc["fat_type"], "FAT" + std::to_string(GetParam()));
  EXPECT_EQ(doc["geometry"]["cluster_count"], layout.clusterCount);
  EXPECT_EQ(doc["geometry"]["first_data_sector"], layout.firstDataSector);
  EXPECT_EQ(doc["file_count"], files);
  EXPECT_EQ(doc["directory_count"], directories);
  EXPECT_EQ(doc["fragmented_file_count"], fragmented);
  EXPECT_GT(fragmented, 0u) << "the fixture should fragment files";
  EXPECT_EQ(doc["cluster_counts"]["used"], used);
  // Two separate counts of the same clusters: nonzero FAT entries, and the lengths of all chains.
  // They agree here because no chain shares a cluster and none is lost.
  EXPECT_EQ(doc["cluster_counts"]["used"], inChains);
  EXPECT_EQ(doc["cluster_counts"]["free"], layout.clusterCount - used);
  EXPECT_EQ(doc["cluster_counts"]["lost"], 0u);
  // Sorting through reverse iterators puts the largest first: 2, 5, 3 becomes 5, 3, 2.
  std::sort(fragments.rbegin(), fragments.rend());
  // The list stops at the 3 asked for with --top, or earlier when fewer entries have more than one
  // run.
  ASSERT_EQ(doc["most_fragmented"].size(), std::min<std::size_t>(3, fragments.size()));
  for (std::size_t i = 0; i < doc["most_fragmented"].size(); ++i) {
    const json& item = doc["most_fragmented"][i];
    EXPECT_EQ(item["fragments"], fragments[i]);
    // The count is checked by rank above and against the item's own path here, so entries with
    // equal counts may come in either order.
    EXPECT_EQ(item["fragments"], Runs(item["path"]).size()) << item["path"];
  }
  for (const char* empty :
       {"size_mismatches", "broken_chains", "cross_links", "lost_chains", "walk_errors"}) {
    EXPECT_TRUE(doc[empty].empty()) << empty << ": " << doc[empty].dump();
  }
  // The text form shows the long names.
  const ToolResult text = RunTool({"report", image.path()});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find(doc["most_fragmented"][0]["path"].get<std::string>()), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Broken chains: none"), std::string::npos);
}

TEST_P(ReportCommandTest, DamageIsFoundWithTheFilesInvolvedAndTheImageStaysUntouched) {
  MtoolsImage& image = *fixture_.image;
  const std::vector<std::uint8_t> before = image.Bytes();
  const ImageLayout layout = ReadLayout(before);
  const std::string cut = "/Contiguous large file.bin";   // 40 clusters
  const std::string linker = "/My Documents/Note 1.txt";  // 2 clusters
  const std::string linked = "/My Documents/Deep Folder Name/Second.TXT";
  const std::string circle = "/DCIM/Picture number 5.jpg";  // 3 clusters
  const std::string badEnd = "/DCIM/Picture number 7.jpg";
  const std::vector<MtoolsRun> cutRuns = Runs(cut), linkerRuns = Runs(linker),
                               linkedRuns = Runs(linked), circleRuns = Runs(circle),
                               badRuns = Runs(badEnd);
  // The file must be one run of consecutive clusters: the cut point and the start of the lost tail
  // are found by adding to its first cluster.
  ASSERT_EQ(cutRuns.size(), 1u);
  ASSERT_GE(cutRuns[0].count, 10u);
  // With a run of 40 from cluster 100, the cut falls on 103: clusters 100 to 103 stay with the
  // file and 104 to 139, 36 of them, are lost.
  const std::uint32_t cutAt = cutRuns[0].start + 3;
  // The last cluster of a chain is the end of its last run: a run of 3 from cluster 50 ends at 50
  // + 3 - 1 = 52.
  const std::uint32_t circleLast = circleRuns.back().start + circleRuns.back().count - 1;
  const std::uint32_t linkerLast = linkerRuns.back().start + linkerRuns.back().count - 1;
  const std::uint32_t badLast = badRuns.back().start + badRuns.back().count - 1;
  const std::uint32_t stray = layout.clusterCount + 1;  // the last cluster, free in the fixture
  // Were this cluster in use, marking it below would alter a real chain instead of making a lost
  // one.
  ASSERT_EQ(ReadFatEntry(before, layout, stray), 0u);
  // The mark for a bad cluster in each entry width; FAT32 uses only the low 28 bits of its
  // entries.
  const std::uint32_t bad = GetParam() == 32 ? 0x0FFFFFF7u : GetParam() == 12 ? 0xFF7u : 0xFFF7u;
  // FAT12's lowest end mark, where the others take their highest.
  const std::uint32_t end = GetParam() == 32 ? 0x0FFFFFFFu : GetParam() == 12 ? 0xFF8u : 0xFFFFu;

  ASSERT_TRUE(PatchFatEntry(image.path(), layout, cutAt, 0));  // 4 clusters, then free
  // The linker's chain now runs on through the whole of the linked file's chain and ends at that
  // file's own end mark.
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, linkerLast, linkedRuns[0].start));
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, circleLast, circleRuns[0].start));
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, badLast, bad));
  // A chain of one cluster that no directory entry leads to.
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, stray, end));
  const std::vector<std::uint8_t> damaged = image.Bytes();

  const ToolResult result = RunTool({"report", "--json", image.path()});
  // Damage found: status 1, and a line on stderr that counts it.
  ASSERT_EQ(result.status, 1) << result.err;
  // The cut file counts twice, as a wrong size and as a broken chain. The linker is the other
  // wrong size; the circle and the bad mark are the other two broken chains. Lost clusters are the
  // cut tail and the stray one: 36 + 1 for a file of 40.
  EXPECT_EQ(result.err, "fatextents: " + image.path() +
                            ": damage found: 2 chains that disagree with their sizes, 3 broken or "
                            "circular chains, 1 cross-link, " +
                            std::to_string(cutRuns[0].count - 4 + 1) + " lost clusters\n");
  // The report must leave the damage as it is; the comparison is with the bytes after patching,
  // not with the intact image.
  EXPECT_EQ(image.Bytes(), damaged);
  EXPECT_EQ(SchemaFaults(result.out, "report_document"), "");
  const json doc = json::parse(result.out);

  std::map<std::string, std::string> ends;
  for (const json& b : doc["broken_chains"]) {
    ends[b["path"]] = b["end"];
  }
  // The linker is absent although its chain is wrong: it still reaches a proper end mark.
  // Comparing whole maps also rules out any further path.
  EXPECT_EQ(ends,
            (std::map<std::string, std::string>{{cut, "free"}, {circle, "loop"}, {badEnd, "bad"}}));

  ASSERT_EQ(doc["cross_links"].size(), 1u) << doc["cross_links"].dump();
  const json& link = doc["cross_links"][0];
  // A set, so the two files may be listed in either order.
  EXPECT_EQ((std::set<std::string>{link["files"][0]["path"], link["files"][1]["path"]}),
            (std::set<std::string>{linker, linked}));
  std::uint32_t linkedClusters = 0;
  for (const MtoolsRun& run : linkedRuns) {
    linkedClusters += run.count;
  }
  // The linker joins at the linked file's first cluster, so every cluster of that file is shared.
  EXPECT_EQ(link["shared_cluster_count"], linkedClusters);

  std::map<std::string, std::uint32_t> inChain;
  for (const json& m : doc["size_mismatches"]) {
    inChain[m["path"]] = m["chain_cluster_count"];
  }
  EXPECT_EQ(inChain.at(cut), 4u);
  // Its own 2 clusters and then all of the linked file's: 5 if that one has 3.
  EXPECT_EQ(inChain.at(linker), 2u + linkedClusters);
  EXPECT_EQ(inChain.count(circle), 0u);  // a circle has no length to compare

  // The cut-off tail and the stray cluster are lost.
  ASSERT_EQ(doc["lost_chains"].size(), 2u) << doc["lost_chains"].dump();
  // Lost chains are expected in rising cluster order; the stray cluster is the volume's highest,
  // so it comes second.
  EXPECT_EQ(doc["lost_chains"][0]["start"], cutAt + 1);
  EXPECT_EQ(doc["lost_chains"][0]["cluster_count"], cutRuns[0].count - 4);
  EXPECT_EQ(doc["lost_chains"][1]["start"], stray);
  EXPECT_EQ(doc["lost_chains"][1]["cluster_count"], 1u);
  EXPECT_EQ(doc["cluster_counts"]["lost"], cutRuns[0].count - 4 + 1);

  const ToolResult text = RunTool({"report", image.path()});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find(cut + ": ends on a free entry at cluster " + std::to_string(cutAt)),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(circle + ": runs in a circle"), std::string::npos);
}

// An image's access time is set back before its modification time, where a
// read on a relatime mount would move it on; no command moves it.
TEST_P(ReportCommandTest, NoCommandTouchesTheImageAccessTime) {
  MtoolsImage& image = *fixture_.image;
  // The first time is the access time, the second the modification time. UTIME_NOW makes the
  // system ignore tv_sec and take the current time, which leaves the access time the older of the
  // two.
  const timespec times[2] = {{.tv_sec = 946684800, .tv_nsec = 0},
                             {.tv_sec = 0, .tv_nsec = UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, image.path().c_str(), times, 0), 0);
  // Asks the system anew at each call; stat reads the inode and does not itself move the access
  // time.
  const auto accessTime = [&image] {
    struct stat st {};
    EXPECT_EQ(::stat(image.path().c_str(), &st), 0);
    return st.st_atim.tv_sec;
  };
  // Shows that the file system kept the time set, before any command can be blamed for a change.
  ASSERT_EQ(accessTime(), 946684800);
  const std::vector<std::vector<std::string>> commands = {
      {"report", image.path()},
      {"files", image.path()},
      {"runs", image.path(), "/My Documents/Note 1.txt"},
      {"map", image.path(), "-"},
      {"partitions", image.path()},
  };
  for (const std::vector<std::string>& args : commands) {
    const ToolResult result = RunTool(args);
    // Status 1 is accepted like 0, as this test is about the access time and not about what each
    // command finds.
    EXPECT_LE(result.status, 1) << args[0] << ": " << result.err;
    // Checked after every command, so that a failure names the one that moved the time.
    EXPECT_EQ(accessTime(), 946684800) << args[0];
  }
}

INSTANTIATE_TEST_SUITE_P(FatTypes, ReportCommandTest, ::testing::Values(12, 16, 32), FatTypeName);

}  // namespace
}  // namespace fatextents::testing
