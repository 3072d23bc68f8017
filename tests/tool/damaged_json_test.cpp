// Every JSON document of the command on damaged and hostile volumes against
// docs/fatextents.schema.json: crafted images of each kind of damage (chains
// that loop, end on a free or bad entry, leave the volume or join another; a
// directory without a cluster; a stored first cluster that names none; a cut
// image; names that hold a "/", a "\" or NUL bytes) and the hostile shapes
// of support/hostile_volumes.h, each through runs, files, report and
// partitions with --json. Beside the schema, the paths that JSON and CSV give
// two different entries stay two different strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/crafted_volume.h"
#include "support/hostile_volumes.h"
#include "support/image_builder.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

constexpr std::uint32_t kBadMark = 0x0FFFFFF7;  // masked to 0xFFF7 on FAT16

// A root file named "a/b" and the file "b" in the directory "a".
std::vector<std::uint8_t> SlashInsideAName() {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 100});
  std::vector<RawEntry> root = LongNameEntries(u"a/b", "AB~1       ");
  root.push_back(ShortEntry("AB~1       ", kAttrArchive, 5, 100));
  for (const RawEntry& e : LongNameEntries(u"a", "A          ")) {
    root.push_back(e);
  }
  root.push_back(ShortEntry("A          ", kAttrDirectory, 6));
  for (const RawEntry& e : LongNameEntries(u"a\\b", "AB~2       ")) {
    root.push_back(e);
  }
  root.push_back(ShortEntry("AB~2       ", kAttrArchive, 8, 100));
  WriteEntries(v, kRoot, 0, root);
  std::vector<RawEntry> inA = LongNameEntries(u"b", "B          ");
  inA.push_back(ShortEntry("B          ", kAttrArchive, 7, 100));
  WriteEntries(v, 6, 0, inA);
  v.Chain({5});
  v.Chain({6});
  v.Chain({7});
  v.Chain({8});
  return v.bytes;
}

// FAT32: a file whose DIR_FstClusHI:DIR_FstClusLO holds 0xF0000005, which
// names no cluster (the top four bits are not part of a FAT32 cluster).
std::vector<std::uint8_t> StoredFirstClusterAboveEveryCluster() {
  CraftedVolume v = CraftedVolume::Fat32({.clusters = 100});
  v.Chain({2});  // the root
  v.AddEntry(kRoot, "HIGH    BIN", kAttrArchive, 0xF0000005u, 100);
  v.AddEntry(kRoot, "FINE    BIN", kAttrArchive, 5, 100);
  v.Chain({5});
  return v.bytes;
}

// A directory entry with no first cluster, and 8.3 names that hold NUL
// bytes and an ESC.
std::vector<std::uint8_t> DirectoryWithoutClusterAndNulNames() {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 100});
  v.AddEntry(kRoot, "NOWHERE    ", kAttrDirectory, 0);
  const char nul[] = {'A', '\0', 'B', ' ', ' ', ' ', ' ', ' ', 'T', '\0', 'T'};
  const std::string name(nul, sizeof nul);
  v.AddEntry(kRoot, name.c_str(), kAttrArchive, 5, 10);  // AddEntry copies 11 bytes
  v.AddEntry(kRoot, "ESC\x1b    TXT", kAttrArchive, 6, 10);
  v.Chain({5});
  v.Chain({6});
  return v.bytes;
}

// Chains of every kind of damage, one file each.
std::vector<std::uint8_t> EveryChainDamage() {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 100});
  v.AddEntry(kRoot, "LOOP    BIN", kAttrArchive, 5, 1024);
  v.SetFat(5, 6);
  v.SetFat(6, 5);
  v.AddEntry(kRoot, "TOFREE  BIN", kAttrArchive, 7, 1024);
  v.SetFat(7, 8);  // 8 stays free
  v.AddEntry(kRoot, "TOBAD   BIN", kAttrArchive, 9, 1024);
  v.SetFat(9, kBadMark);
  v.AddEntry(kRoot, "OUTSIDE BIN", kAttrArchive, 11, 1024);
  v.SetFat(11, 60000);
  v.AddEntry(kRoot, "FIRSTOUTBIN", kAttrArchive, 65000, 10);
  v.AddEntry(kRoot, "JOINA   BIN", kAttrArchive, 12, 1024);
  v.Chain({12, 13});
  v.AddEntry(kRoot, "JOINB   BIN", kAttrArchive, 14, 1024);
  v.SetFat(14, 13);
  v.AddEntry(kRoot, "LOOPDIR    ", kAttrDirectory, 20);
  v.SetFat(20, 20);
  v.Chain({30, 31});  // lost
  return v.bytes;
}

// An image cut short: a directory and a file past its end.
std::vector<std::uint8_t> CutImage() {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 100, .clustersHeld = 20});
  v.AddEntry(kRoot, "FAR     BIN", kAttrArchive, 50, 1024);
  v.Chain({50, 51});
  v.AddEntry(kRoot, "FARDIR     ", kAttrDirectory, 60);
  v.Chain({60});
  v.AddEntry(kRoot, "NEAR    BIN", kAttrArchive, 5, 10);
  v.Chain({5});
  return v.bytes;
}

// Deleted entries of every shape: a first cluster that names none, a size
// that runs past the volume's end, a directory, long-name entries deleted
// with their short entry, and times out of range.
std::vector<std::uint8_t> DeletedEntries() {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 100});
  const auto deleted = [&v](const char* name11, std::uint8_t attributes, std::uint32_t first,
                            std::uint32_t size) {
    std::uint8_t* entry = v.bytes.data() + v.AddEntry(kRoot, name11, attributes, first, size);
    entry[0] = 0xE5;
    return entry;
  };
  deleted("NOWHERE BIN", kAttrArchive, 60000, 100);
  deleted("HUGE    BIN", kAttrArchive, 5, 0xFFFFFFFFu);
  deleted("OLDDIR     ", kAttrDirectory, 6, 0);
  std::uint8_t* odd = deleted("ODDTIME TXT", kAttrArchive, 7, 10);
  odd[13] = 250;   // DIR_CrtTimeTenth
  odd[25] = 0xFF;  // DIR_WrtDate: month 15
  std::vector<RawEntry> named = LongNameEntries(u"a long deleted name.txt", "ALONGD~1TXT");
  named.push_back(ShortEntry("ALONGD~1TXT", kAttrArchive, 8, 2000));
  for (RawEntry& e : named) {
    e[0] = 0xE5;
  }
  WriteEntries(v, kRoot, 4, named);
  v.Chain({7, 9});  // in use again
  v.AddEntry(kRoot, "LIVE    BIN", kAttrArchive, 7, 1000);
  return v.bytes;
}

struct DamagedCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> make;
};

const DamagedCase kCases[] = {
    {"SlashInsideAName", SlashInsideAName},
    {"StoredFirstClusterAboveEveryCluster", StoredFirstClusterAboveEveryCluster},
    {"DirectoryWithoutClusterAndNulNames", DirectoryWithoutClusterAndNulNames},
    {"EveryChainDamage", EveryChainDamage},
    {"CutImage", CutImage},
    {"DeletedEntries", DeletedEntries},
    {"DirectoryPointingIntoItself", [] { return DirectoryPointingIntoItself(40); }},
    {"DeepTreeLeadingBack", [] { return DeepTree(20, DeepDamage::kLeadsBack, 40); }},
    {"DeepTreeOfSizeMismatches", [] { return DeepTree(20, DeepDamage::kSizeMismatch, 40); }},
    {"FilesIntoOneChain", [] { return FilesIntoOneChain(100, 300); }},
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

std::string WriteImage(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  std::string path = ScratchPath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Whether a path may be typed back to runs: no control character (argv
// cannot hold a NUL) and no escape of the JSON paths.
bool Typeable(const std::string& path) {
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
  }
  return path.find("\\x") == std::string::npos;
}

class DamagedJsonTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedJsonTest, EveryCommandsDocumentValidates) {
  const std::string image = WriteImage(GetParam().make(), std::string(GetParam().name) + ".img");
  std::map<std::string, std::vector<std::string>> byDefinition;
  const auto take = [&](const std::vector<std::string>& args, const std::string& definition) {
    ToolResult result = RunTool(args);
    EXPECT_NE(result.status, 2) << args[0] << ": " << result.err;
    byDefinition[definition].push_back(result.out);
    return result;
  };
  const ToolResult files = take({"files", "--json", image}, "files_document");
  take({"files", "--json", "--deleted", image}, "files_document");
  take({"report", "--json", image}, "report_document");
  take({"partitions", "--json", image}, "partitions_document");
  const json listed = json::parse(files.out);
  std::vector<std::string> runsArgs = {"runs", "--json", image};
  for (const json& file : listed["files"]) {
    const std::string shortPath = file["short_path"];
    if (Typeable(shortPath)) {
      runsArgs.push_back(shortPath);
    }
  }
  take(runsArgs, "runs_document");
  for (const auto& [definition, documents] : byDefinition) {
    const std::vector<std::string> faults = SchemaFaultsOfEach(documents, definition);
    for (std::size_t k = 0; k < faults.size(); ++k) {
      EXPECT_EQ(faults[k], "") << definition << ":\n" << documents[k].substr(0, 4000);
    }
  }
  // No two entries share a path, in JSON or in CSV.
  std::set<std::string> paths;
  for (const json& file : listed["files"]) {
    EXPECT_TRUE(paths.insert(file["path"].get<std::string>()).second) << file["path"];
  }
  const ToolResult csv = RunTool({"files", "--csv", image});
  for (const char c : csv.out) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte >= 0x20 || c == '\r' || c == '\n') << "raw control byte " << +byte;
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, DamagedJsonTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamagedCase>& param) {
                           return std::string(param.param.name);
                         });

// The paths the damage above is about, as JSON and CSV give them.
TEST(DamagedJsonFactsTest, PathsAndStoredClustersAsTheEntriesHoldThem) {
  const std::string slash = WriteImage(SlashInsideAName(), "slash-names.img");
  const json doc = json::parse(RunTool({"files", "--json", slash}).out);
  std::set<std::string> paths;
  for (const json& file : doc["files"]) {
    paths.insert(file["path"].get<std::string>());
  }
  EXPECT_EQ(paths, (std::set<std::string>{"/a\\x2fb", "/a", "/a/b", "/a\\x5cb"}));
  const std::string csv = RunTool({"files", "--csv", slash}).out;
  EXPECT_NE(csv.find("\r\n/a\\x2fb,C:\\AB~1,false,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n/a/b,C:\\A\\B,false,"), std::string::npos) << csv;

  const std::string high = WriteImage(StoredFirstClusterAboveEveryCluster(), "high-first.img");
  const json files = json::parse(RunTool({"files", "--json", high}).out);
  bool found = false;
  for (const json& file : files["files"]) {
    if (file["path"] == "/HIGH.BIN") {
      EXPECT_EQ(file["first_cluster"], 0xF0000005u);
      EXPECT_EQ(file["fragments"], 0);
      found = true;
    }
  }
  EXPECT_TRUE(found) << files.dump();
  const json report = json::parse(RunTool({"report", "--json", high}).out);
  ASSERT_EQ(report["broken_chains"].size(), 1u) << report.dump();
  EXPECT_EQ(report["broken_chains"][0]["first_cluster"], 0xF0000005u);
  EXPECT_EQ(report["broken_chains"][0]["end"], "out_of_range");

  const std::string nowhere = WriteImage(DirectoryWithoutClusterAndNulNames(), "nowhere.img");
  const json damaged = json::parse(RunTool({"report", "--json", nowhere}).out);
  ASSERT_EQ(damaged["broken_chains"].size(), 1u) << damaged.dump();
  EXPECT_EQ(damaged["broken_chains"][0]["path"], "/NOWHERE");
  EXPECT_EQ(damaged["broken_chains"][0]["end"], "none");
}

}  // namespace
}  // namespace fatextents::testing
