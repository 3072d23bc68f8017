// `fatextents files` on real images made by mkfs.fat and mtools: every entry's
// runs equal what mshowfat and the library (through `runs`) say, the byte
// ranges read back the file, the order follows the directories on disk, the
// paths filter, the CSV parses and holds the same runs as the JSON, a disk
// with a partition table gives offsets into the disk, and damaged chains
// make errors and exit status 1 while the output stays bounded. One file
// past the usual length: every case runs on the same two images, made once
// with their contents known, and the shapes of the output are best read
// against one another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/disk_image.h"
#include "support/hostile_volumes.h"
#include "tool/tool_fixture.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

// The file objects of a `files --json` document by path.
std::map<std::string, json> ByPath(const json& doc) {
  std::map<std::string, json> files;
  for (const json& file : doc["files"]) {
    files[file["path"].get<std::string>()] = file;
  }
  return files;
}

// The rows of RFC 4180 CSV: fields split at commas outside quotes, a quoted
// field's doubled quotes made one, rows ended by CRLF. False on anything
// else (a quote inside an unquoted field, a bare CR or LF outside quotes, an
// unterminated quote).
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* rows) {
  std::vector<std::string> row(1);
  bool quoted = false;
  bool wasQuoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        row.back() += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        row.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      if (!row.back().empty() || wasQuoted) {
        return false;
      }
      quoted = wasQuoted = true;
    } else if (c == ',') {
      row.emplace_back();
      wasQuoted = false;
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') {
        return false;
      }
      ++i;
      rows->push_back(row);
      row.assign(1, std::string());
      wasQuoted = false;
    } else if (c == '\n' || wasQuoted) {
      return false;
    } else {
      row.back() += c;
    }
  }
  return !quoted && row.size() == 1 && row[0].empty();
}

class FilesCommandTest : public PopulatedImageTest {};

TEST_P(FilesCommandTest, EveryEntryEqualsMshowfatAndTheLibraryAndReadsBack) {
  MtoolsImage& image = *fixture_.image;
  const std::vector<std::uint8_t> bytes = image.Bytes();
  const ImageLayout layout = ReadLayout(bytes);
  const ToolResult result = RunTool({"files", "--json", image.path()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const json doc = json::parse(result.out);
  EXPECT_EQ(doc["volume"], image.path());
  EXPECT_EQ(doc["partition"], nullptr);
  EXPECT_EQ(doc["offset"], 0);
  EXPECT_TRUE(doc["errors"].empty());
  std::map<std::string, json> files = ByPath(doc);
  // Every entry mdir lists, and on FAT32 the root directory with its
  // clusters; nothing else.
  ASSERT_EQ(doc["files"].size(), fixture_.tree.size() + (GetParam() == 32 ? 1 : 0));
  if (GetParam() == 32) {
    EXPECT_EQ(doc["files"][0]["path"], "/");
    EXPECT_EQ(doc["files"][0]["short_path"], "C:\\");
    EXPECT_EQ(doc["files"][0]["first_cluster"], layout.rootCluster);
  }

  // The library's answer for every entry, asked through `runs` (on FAT12,
  // which the library does not open, runs' own walk of the chain).
  std::vector<std::string> args = {"runs", "--json", image.path()};
  for (const MtoolsEntry& entry : fixture_.tree) {
    args.push_back(entry.longPath);
  }
  const ToolResult library = RunTool(args);
  ASSERT_EQ(library.status, 0) << library.err;
  const json libraryDoc = json::parse(library.out);
  ASSERT_EQ(libraryDoc["files"].size(), fixture_.tree.size());

  for (std::size_t i = 0; i < fixture_.tree.size(); ++i) {
    const MtoolsEntry& entry = fixture_.tree[i];
    SCOPED_TRACE(entry.longPath);
    ASSERT_EQ(files.count(entry.longPath), 1u);
    const json& file = files[entry.longPath];
    EXPECT_EQ(file["short_path"], "C:" + entry.shortPath);
    EXPECT_EQ(file["directory"], entry.isDirectory);
    std::vector<MtoolsRun> runs;
    ASSERT_TRUE(image.ShowFat(entry.longPath, &runs)) << image.error();
    ASSERT_EQ(file["fragments"], runs.size());
    ASSERT_EQ(file["extents"].size(), runs.size());
    ASSERT_EQ(file["byte_ranges"].size(), runs.size());
    const json& fromLibrary = libraryDoc["files"][i];
    if (runs.empty()) {
      // The empty file: nothing allocated, whatever form the library gives
      // its cluster 0 in.
      EXPECT_FALSE(entry.isDirectory);
      EXPECT_EQ(file["first_cluster"], 0);
      EXPECT_EQ(file["size"], 0);
      EXPECT_EQ(file["allocated"], 0);
      EXPECT_EQ(fromLibrary["first_cluster"], 0);
      continue;
    }
    EXPECT_EQ(file["first_cluster"], runs[0].start);
    EXPECT_EQ(file["first_cluster"], fromLibrary["first_cluster"]);
    EXPECT_EQ(file["extents"], fromLibrary["extents"]);
    std::uint64_t clusters = 0;
    std::string readBack;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      EXPECT_EQ(file["extents"][r][0], runs[r].start);
      EXPECT_EQ(file["extents"][r][1], runs[r].count);
      const std::uint64_t offset = file["byte_ranges"][r][0];
      const std::uint64_t length = file["byte_ranges"][r][1];
      EXPECT_EQ(offset, layout.ClusterOffset(runs[r].start));
      const std::uint64_t whole = std::uint64_t{runs[r].count} * layout.ClusterBytes();
      if (entry.isDirectory || r + 1 < runs.size()) {
        EXPECT_EQ(length, whole);
      } else {
        // The last range ends with the file.
        EXPECT_GT(length, whole - layout.ClusterBytes());
        EXPECT_LE(length, whole);
      }
      ASSERT_LE(offset + length, bytes.size());
      readBack.append(reinterpret_cast<const char*>(bytes.data() + offset), length);
      clusters += runs[r].count;
    }
    EXPECT_EQ(file["allocated"], clusters * layout.ClusterBytes());
    if (!entry.isDirectory) {
      EXPECT_EQ(readBack, fixture_.contents.at(entry.longPath));
      EXPECT_EQ(file["size"], readBack.size());
    }
  }
}

TEST_P(FilesCommandTest, EntriesComeInTheOrderOfTheirDirectoriesOnDisk) {
  MtoolsImage& image = *fixture_.image;
  const ToolResult result = RunTool({"files", "--json", image.path()});
  ASSERT_EQ(result.status, 0) << result.err;
  const json doc = json::parse(result.out);
  // mdir lists each directory's entries in their on-disk order: so does
  // files, and a directory comes before what it holds.
  std::map<std::string, std::vector<std::string>> byDirectory;
  std::map<std::string, std::size_t> position;
  for (const json& file : doc["files"]) {
    const std::string path = file["path"];
    position[path] = position.size();
    if (path == "/") {
      continue;  // the FAT32 root, first
    }
    byDirectory[path.substr(0, path.rfind('/'))].push_back(path);
  }
  std::map<std::string, std::vector<std::string>> expected;
  for (const MtoolsEntry& entry : fixture_.tree) {
    expected[entry.longPath.substr(0, entry.longPath.rfind('/'))].push_back(entry.longPath);
  }
  for (const auto& [directory, entries] : expected) {
    EXPECT_EQ(byDirectory[directory], entries) << directory;
    if (!directory.empty()) {
      EXPECT_LT(position.at(directory), position.at(entries.front())) << directory;
    }
  }
}

TEST_P(FilesCommandTest, PathsListWhatIsAtAndUnderThem) {
  MtoolsImage& image = *fixture_.image;
  const ToolResult whole = RunTool({"files", "--json", image.path()});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const json wholeDoc = json::parse(whole.out);
  const std::map<std::string, json> all = ByPath(wholeDoc);
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::string under;  // every entry at or under this path, in volume order
  };
  const std::vector<Case> cases = {
      {"a directory by its long path", {"/My Documents"}, "/My Documents"},
      {"a directory by its 8.3 path, trailing slash", {"MYDOCU~1/"}, "/My Documents"},
      {"a deeper directory in the backslash form",
       {"C:\\My Documents\\Deep Folder Name"},
       "/My Documents/Deep Folder Name"},
      {"paths inside each other are listed once",
       {"/My Documents/Deep Folder Name", "/My Documents"},
       "/My Documents"},
      {"one file", {"/DCIM/Picture number 3.jpg"}, "/DCIM/Picture number 3.jpg"},
      // The FAT16 root has no entry of its own, yet every entry is under it.
      {"the root", {"/"}, "/"},
      {"the root in the backslash form", {"C:\\"}, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"files", "--json", image.path()};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const ToolResult result = RunTool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const json doc = json::parse(result.out);
    std::vector<std::string> expected;
    for (const json& file : wholeDoc["files"]) {
      const std::string path = file["path"];
      if (c.under == "/" || path == c.under || path.rfind(c.under + "/", 0) == 0) {
        expected.push_back(path);
      }
    }
    std::vector<std::string> listed;
    for (const json& file : doc["files"]) {
      listed.push_back(file["path"]);
      EXPECT_EQ(file, all.at(file["path"]));  // the same object as in the whole listing
    }
    EXPECT_EQ(listed, expected);
  }

  // A path that is not there: a line on stderr and in the errors, status 1,
  // the others still listed.
  const ToolResult missing =
      RunTool({"files", "--json", image.path(), "/No such file.txt", "/DCIM/Picture number 3.jpg"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "fatextents: " + image.path() + ": /No such file.txt: no such file or directory\n");
  const json doc = json::parse(missing.out);
  ASSERT_EQ(doc["files"].size(), 1u);
  EXPECT_EQ(doc["files"][0]["path"], "/DCIM/Picture number 3.jpg");
  ASSERT_EQ(doc["errors"].size(), 1u);
  EXPECT_EQ(doc["errors"][0]["path"], "/No such file.txt");
  EXPECT_EQ(doc["errors"][0]["message"], "no such file or directory");
}

TEST_P(FilesCommandTest, CsvParsesAndHoldsTheRunsOfTheJson) {
  MtoolsImage& image = *fixture_.image;
  // A name that needs quoting in CSV.
  const std::string quoted = "/DCIM/one, two and three.txt";  // quoted in CSV
  ASSERT_TRUE(image.Write(quoted, std::string(700, 'q'))) << image.error();
  const ToolResult jsonResult = RunTool({"files", "--json", image.path()});
  ASSERT_EQ(jsonResult.status, 0) << jsonResult.err;
  const json doc = json::parse(jsonResult.out);
  const ToolResult csv = RunTool({"files", "--csv", image.path()});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(ParseCsv(csv.out, &rows)) << csv.out;
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string> header = {"path",
                                           "short_path",
                                           "directory",
                                           "size",
                                           "first_cluster",
                                           "fragments",
                                           "allocated",
                                           "run",
                                           "run_first_cluster",
                                           "run_clusters",
                                           "byte_offset",
                                           "byte_length",
                                           "name_hex",
                                           "short_path_hex",
                                           "attributes",
                                           "attribute_byte",
                                           "modified",
                                           "created",
                                           "accessed",
                                           "deleted",
                                           "run_free"};
  ASSERT_EQ(rows[0], header);
  // The rows put back together into file objects: the JSON's, key for key.
  json rebuilt = json::array();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    ASSERT_EQ(row.size(), header.size()) << r;
    if (rebuilt.empty() || rebuilt.back()["path"] != row[0] || row[7] == "1" || row[7].empty()) {
      json file;
      file["path"] = row[0];
      file["short_path"] = row[1];
      file["directory"] = row[2] == "true";
      file["size"] = std::stoull(row[3]);
      file["first_cluster"] = std::stoull(row[4]);
      file["fragments"] = std::stoull(row[5]);
      file["extents"] = json::array();
      file["byte_ranges"] = json::array();
      file["allocated"] = std::stoull(row[6]);
      if (row[0] != "/") {  // the FAT32 root has no entry
        file["attributes"] = row[14];
        file["attribute_byte"] = std::stoull(row[15]);
        file["modified"] = row[16].empty() ? json() : json(row[16]);
        file["created"] = row[17].empty() ? json() : json(row[17]);
        file["accessed"] = row[18].empty() ? json() : json(row[18]);
      }
      EXPECT_EQ(row[19], "false");
      EXPECT_EQ(row[20], "");
      rebuilt.push_back(file);
    }
    if (row[7].empty()) {
      EXPECT_EQ(row[5], "0") << row[0];  // only an entry without clusters has no run
      EXPECT_EQ(row[8] + row[9] + row[10] + row[11], "");
      continue;
    }
    json& file = rebuilt.back();
    EXPECT_EQ(row[7], std::to_string(file["extents"].size() + 1));
    file["extents"].push_back({std::stoull(row[8]), std::stoull(row[9])});
    file["byte_ranges"].push_back({std::stoull(row[10]), std::stoull(row[11])});
  }
  EXPECT_EQ(rebuilt, doc["files"]);
  EXPECT_EQ(ByPath(doc).count(quoted), 1u);
}

TEST_P(FilesCommandTest, TextShowsEachEntryAsABlock) {
  MtoolsImage& image = *fixture_.image;
  const std::string path = "/My Documents/Deep Folder Name/Long report spanning holes.txt";
  std::vector<MtoolsRun> runs;
  ASSERT_TRUE(image.ShowFat(path, &runs));
  ASSERT_GT(runs.size(), 1u) << "the fixture should fragment this file";
  const ToolResult result = RunTool({"files", image.path(), path});
  ASSERT_EQ(result.status, 0) << result.err;
  const ImageLayout layout = ReadLayout(image.Bytes());
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, path);
  std::getline(lines, line);
  EXPECT_EQ(line, "  short path     C:\\MYDOCU~1\\DEEPFO~1\\LONGRE~1.TXT");
  std::getline(lines, line);
  const std::size_t size = fixture_.contents.at(path).size();
  std::uint64_t clusters = 0;
  for (const MtoolsRun& run : runs) {
    clusters += run.count;
  }
  EXPECT_EQ(line, "  file           " + std::to_string(size) + " bytes, " +
                      std::to_string(clusters * layout.ClusterBytes()) + " allocated");
  std::getline(lines, line);
  EXPECT_EQ(line, "  first cluster  " + std::to_string(runs[0].start));
  std::getline(lines, line);
  EXPECT_EQ(line, "  attributes     -----A (0x20)");  // as mcopy leaves it
  for (const char* time : {"  modified       [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}",
                           "  created        [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{2}",
                           "  accessed       [0-9]{4}-[0-9]{2}-[0-9]{2}"}) {
    std::getline(lines, line);
    EXPECT_TRUE(std::regex_match(line, std::regex(time))) << line;
  }
  std::getline(lines, line);
  EXPECT_EQ(line, "  fragments      " + std::to_string(runs.size()));
  for (std::size_t r = 0; r < runs.size(); ++r) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::string number = std::to_string(r + 1);
    EXPECT_EQ(line.rfind("  run " + number + std::string(5 - number.size(), ' ') + "clusters " +
                             std::to_string(runs[r].start) + "-" +
                             std::to_string(runs[r].start + runs[r].count - 1) + " (" +
                             std::to_string(runs[r].count) + ")  bytes offset " +
                             std::to_string(layout.ClusterOffset(runs[r].start)) + " length ",
                         0),
              0u)
        << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

TEST_P(FilesCommandTest, DamagedChainsAreErrorsAndStatusOne) {
  MtoolsImage& image = *fixture_.image;
  const ImageLayout layout = ReadLayout(image.Bytes());
  const std::string cut = "/My Documents/Deep Folder Name/Long report spanning holes.txt";
  const std::string looped = "/DCIM/Picture number 3.jpg";
  std::vector<MtoolsRun> cutRuns;
  std::vector<MtoolsRun> loopRuns;
  ASSERT_TRUE(image.ShowFat(cut, &cutRuns));
  ASSERT_TRUE(image.ShowFat(looped, &loopRuns));
  ASSERT_TRUE(loopRuns[0].count >= 2 || loopRuns.size() >= 2);
  const std::uint32_t end = GetParam() == 32 ? 0x0FFFFFFF : GetParam() == 12 ? 0xFFF : 0xFFFF;
  // The first file's chain ends after its first cluster: shorter than its
  // size. The second comes back to its first cluster from its second.
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, cutRuns[0].start, end));
  const std::uint32_t second = loopRuns[0].count >= 2 ? loopRuns[0].start + 1 : loopRuns[1].start;
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, second, loopRuns[0].start));

  const ToolResult result = RunTool({"files", "--json", image.path()});
  EXPECT_EQ(result.status, 1) << result.err;
  const json doc = json::parse(result.out);
  const std::map<std::string, json> files = ByPath(doc);
  EXPECT_EQ(files.at(cut)["extents"], json::array({{cutRuns[0].start, 1}}));
  EXPECT_EQ(files.at(looped)["extents"][0][0], loopRuns[0].start);
  std::map<std::string, std::string> errors;
  std::vector<std::string> aboutNoPath;
  for (const json& e : doc["errors"]) {
    if (e.contains("path")) {
      errors[e["path"]] = e["message"];
    } else {
      aboutNoPath.push_back(e["message"]);
    }
  }
  ASSERT_EQ(errors.size(), 2u) << doc["errors"].dump();
  // What the two chains no longer reach is lost: the cut file's clusters
  // after its first, the looped file's after its second.
  const auto total = [](const std::vector<MtoolsRun>& runs) {
    std::uint32_t clusters = 0;
    for (const MtoolsRun& run : runs) {
      clusters += run.count;
    }
    return clusters;
  };
  const std::uint32_t lost = total(cutRuns) - 1 + total(loopRuns) - 2;
  if (lost == 0) {
    EXPECT_TRUE(aboutNoPath.empty());
  } else {
    EXPECT_EQ(aboutNoPath,
              std::vector<std::string>{std::to_string(lost) +
                                       (lost == 1 ? " lost cluster" : " lost clusters") +
                                       ": in use in the FAT, reached from no entry"});
  }
  const std::size_t cutSize = fixture_.contents.at(cut).size();
  const std::size_t needed = (cutSize + layout.ClusterBytes() - 1) / layout.ClusterBytes();
  EXPECT_EQ(errors[cut], std::to_string(cutSize) + " bytes need " + std::to_string(needed) +
                             " clusters, the chain has 1");
  EXPECT_EQ(errors[looped], "the chain runs in a circle back to cluster " +
                                std::to_string(loopRuns[0].start) + ": runs listed up to there");
  // The same lines on stderr, in every form.
  for (const char* form : {"--json", "--csv"}) {
    const ToolResult other = RunTool({"files", form, image.path()});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, result.err);
  }
  EXPECT_NE(result.err.find("fatextents: " + image.path() + ": " + cut + ": " + errors[cut] + "\n"),
            std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(FatTypes, FilesCommandTest, ::testing::Values(12, 16, 32), FatTypeName);

TEST(FilesOnADisk, OffsetsAreIntoTheDiskAndRunsEqualTheLibrarysThroughTheRange) {
  PopulatedImage fixture = MakePopulatedImage(16);
  ASSERT_TRUE(fixture.error.empty()) << fixture.error;
  MtoolsImage& image = *fixture.image;
  const std::string disk = image.directory() + "/disk.img";
  const std::uint64_t volumeBytes = image.Bytes().size();
  ASSERT_EQ(MakeSfdiskDisk(
                disk, volumeBytes + (4u << 20),
                "label: dos\nstart=2048, size=" + std::to_string(volumeBytes / 512) + ", type=6\n"),
            "");
  std::map<unsigned, SfdiskPartition> partitions;
  ASSERT_TRUE(ListSfdiskPartitions(disk, &partitions));
  ASSERT_EQ(partitions.count(1), 1u);
  const std::uint64_t offset = partitions[1].start * 512;
  ASSERT_TRUE(CopyInto(image.path(), disk, offset));

  const ToolResult bare = RunTool({"files", "--json", image.path()});
  ASSERT_EQ(bare.status, 0) << bare.err;
  const json bareDoc = json::parse(bare.out);
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{}, std::vector<std::string>{"--partition", "1"},
        std::vector<std::string>{"--offset", std::to_string(offset)}}) {
    std::vector<std::string> args = {"files", "--json"};
    args.insert(args.end(), how.begin(), how.end());
    args.push_back(disk);
    const ToolResult result = RunTool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const json doc = json::parse(result.out);
    EXPECT_EQ(doc["offset"], offset);
    EXPECT_EQ(doc["partition"], how.size() == 2 && how[0] == "--offset" ? json(nullptr) : json(1));
    ASSERT_EQ(doc["files"].size(), bareDoc["files"].size());
    for (std::size_t i = 0; i < doc["files"].size(); ++i) {
      json shifted = bareDoc["files"][i];
      for (json& range : shifted["byte_ranges"]) {
        range[0] = range[0].get<std::uint64_t>() + offset;
      }
      EXPECT_EQ(doc["files"][i], shifted);
    }
  }

  // The library, bound to the partition's range of the disk, agrees on
  // every entry with clusters.
  std::vector<std::string> args = {"runs", "--json", "--partition", "1", disk};
  for (const MtoolsEntry& entry : fixture.tree) {
    args.push_back(entry.longPath);
  }
  const ToolResult library = RunTool(args);
  ASSERT_EQ(library.status, 0) << library.err;
  const json libraryDoc = json::parse(library.out);
  const ToolResult files = RunTool({"files", "--json", "--partition", "1", disk});
  const std::map<std::string, json> byPath = ByPath(json::parse(files.out));
  for (const json& expected : libraryDoc["files"]) {
    const json& file = byPath.at(expected["path"]);
    if (file["fragments"] == 0) {
      continue;
    }
    EXPECT_EQ(file["extents"], expected["extents"]) << expected["path"];
    EXPECT_EQ(file["byte_ranges"][0][0], expected["byte_ranges"][0][0]) << expected["path"];
  }
}

TEST(FilesOnHostileVolumes, ChainsThatRunIntoEachOtherAreListedOnceEach) {
  // Files that all start inside one chain: each is listed up to the
  // clusters of a file before it (here at once), so that the output stays as
  // large as the volume's clusters, not files times clusters.
  constexpr std::uint32_t kFiles = 3000;
  const std::vector<std::uint8_t> volume = FilesIntoOneChain(kFiles);
  const std::string path = ScratchPath("files-into-one-chain.img");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(volume.data()),
             static_cast<std::streamsize>(volume.size()));
  const ToolResult result = RunTool({"files", "--json", path});
  EXPECT_EQ(result.status, 1);
  const json doc = json::parse(result.out);
  ASSERT_EQ(doc["files"].size(), kFiles);
  std::uint64_t clusters = 0;
  for (const json& file : doc["files"]) {
    for (const json& extent : file["extents"]) {
      clusters += extent[1].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(clusters, 65524u);
  EXPECT_EQ(doc["files"][0]["extents"], json::array({{2, 65524}}));
  // The second starts inside the first's clusters: its entry's cluster,
  // no run of its own, and an error naming the first.
  const json& second = doc["files"][1];
  EXPECT_GT(second["first_cluster"], 2);
  EXPECT_EQ(second["fragments"], 0);
  ASSERT_EQ(doc["errors"].size(), kFiles - 1);
  EXPECT_EQ(doc["errors"][0]["path"], second["path"]);
  EXPECT_EQ(doc["errors"][0]["message"],
            "the chain runs into the clusters of " + doc["files"][0]["path"].get<std::string>() +
                " at cluster " + std::to_string(second["first_cluster"].get<std::uint32_t>()) +
                ": runs listed up to there");
  // stderr says the first few and counts the rest.
  EXPECT_NE(result.err.find(" more problems\n"), std::string::npos);
  EXPECT_LT(result.err.size(), 16384u);
  std::remove(path.c_str());
}

TEST(FilesOutput, ClosedPipeEndsQuietlyAndAFullDiskIsStatusTwo) {
  PopulatedImage fixture = MakePopulatedImage(16);
  ASSERT_TRUE(fixture.error.empty()) << fixture.error;
  for (const char* form : {"--json", "--csv", "--codepage=850"}) {
    SCOPED_TRACE(form);
    const ToolResult gone =
        RunToolWithStdout({"files", form, fixture.image->path()}, StdoutTo::kClosedPipe);
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(gone.err, "");
    const ToolResult full =
        RunToolWithStdout({"files", form, fixture.image->path()}, StdoutTo::kDevFull);
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
  }
  const ToolResult notThere = RunTool({"files", fixture.image->directory() + "/none.img"});
  EXPECT_EQ(notThere.status, 2);
  EXPECT_EQ(notThere.out, "");
  const ToolResult both = RunTool({"files", "--json", "--csv", fixture.image->path()});
  EXPECT_EQ(both.status, 2);
}

// A FAT that ends short of what the boot sector claims: the walk may have
// listed directories by then, but nothing of a listing is written, only the
// error. On FAT32 the FAT is large enough to be read beside the walk, on
// FAT16 it is read before it.
TEST(FilesOutput, AFatCutShortWritesOnlyTheError) {
  for (const int fatBits : {16, 32}) {
    SCOPED_TRACE(fatBits);
    const std::string path = ScratchPath("cut-fat-") + std::to_string(fatBits) + ".img";
    std::remove(path.c_str());
    std::string output;
    // FAT32 of 280,000 clusters of 512 bytes: a FAT of about 1.1 MB.
    const std::string kib = fatBits == 32 ? "143360" : "16384";
    ASSERT_TRUE(RunProgram(
        {"mkfs.fat", "-C", "-F", std::to_string(fatBits), "-s", "1", "-S", "512", path, kib},
        &output))
        << output;
    std::ifstream in(path, std::ios::binary);
    char boot[512];
    ASSERT_TRUE(in.read(boot, sizeof boot));
    in.close();
    const auto word = [&boot](int at) {
      return static_cast<unsigned>(static_cast<unsigned char>(boot[at])) |
             static_cast<unsigned>(static_cast<unsigned char>(boot[at + 1])) << 8;
    };
    const std::uint64_t reserved = word(14);
    const std::uint64_t sectorsPerFat = fatBits == 32 ? word(36) | word(38) << 16 : word(22);
    // Cut in the FAT's second half.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>((reserved + sectorsPerFat * 3 / 4) * 512)),
              0);
    const ToolResult text = RunTool({"files", path});
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find(": cannot read the FAT at byte "), std::string::npos) << text.err;
    const ToolResult doc = RunTool({"files", "--json", path});
    EXPECT_EQ(doc.status, 2);
    const json parsed = json::parse(doc.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << doc.out;
    EXPECT_FALSE(parsed.contains("files")) << doc.out;
    ASSERT_EQ(parsed["errors"].size(), 1u) << doc.out;
    EXPECT_NE(parsed["errors"][0]["message"].get<std::string>().find("cannot read the FAT"),
              std::string::npos);
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace fatextents::testing
