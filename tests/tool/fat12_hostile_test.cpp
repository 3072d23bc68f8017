// The commands on FAT12 volumes damaged on purpose: mkfs.fat's volume of
// 4,084 clusters (and a floppy), its FAT and root directory then written
// byte by byte, two 12-bit entries in three bytes, by the test's own
// encoder. Hundreds of files that all start inside one chain; chains that
// end on the FAT12 marks, on the reserved values above the last cluster, on
// a free entry, or come back on themselves across a FAT sector's end; a
// boot sector whose FAT is too short for its clusters. Each command ends
// with what it found, and the image's sha256 is what it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "support/crafted_volume.h"
#include "support/mtools_image.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

std::string Sha256(const std::string& path) {
  std::string output;
  EXPECT_TRUE(RunProgram({"sha256sum", path}, &output)) << output;
  return output.substr(0, output.find(' '));
}

// A freshly formatted FAT12 image held in memory while the test shapes it.
class Fat12Bytes {
 public:
  // clusters4084: mkfs.fat's 2,072 KiB volume of one-sector clusters and 512
  // root entries, its BPB_TotSec16 raised to 4,084 clusters; else a 1.44 MB
  // floppy.
  explicit Fat12Bytes(bool clusters4084)
      : image_(clusters4084 ? MtoolsOptions{.fatBits = 12, .sizeKiB = 2072, .rootEntries = 512}
                            : MtoolsOptions{.fatBits = 12, .sizeKiB = 1440, .rootEntries = 224}) {
    bytes_ = image_.Bytes();
    if (clusters4084 && bytes_.size() >= 512) {
      bytes_[19] = (57 + 4084) & 0xFF;
      bytes_[20] = (57 + 4084) >> 8;
    }
    layout = ReadLayout(bytes_);
  }
  bool ok() const { return image_.ok(); }

  // The entry of a cluster in both FATs.
  void SetFat(std::uint32_t cluster, std::uint32_t value) {
    for (std::uint32_t fat = 0; fat < layout.numFats; ++fat) {
      const std::size_t at =
          (layout.reservedSectors + fat * layout.sectorsPerFat) * layout.bytesPerSector +
          cluster * 3 / 2;
      if ((cluster & 1) != 0) {
        bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | ((value & 0x0F) << 4));
        bytes_[at + 1] = static_cast<std::uint8_t>(value >> 4);
      } else {
        bytes_[at] = static_cast<std::uint8_t>(value);
        bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }
  // first -> first + 1 -> ... -> last -> end.
  void Chain(std::uint32_t first, std::uint32_t last, std::uint32_t end = 0xFFF) {
    for (std::uint32_t c = first; c < last; ++c) {
      SetFat(c, c + 1);
    }
    SetFat(last, end);
  }
  // An 8.3 file entry in root slot `slot`.
  void RootFile(std::size_t slot, const char* name11, std::uint32_t first, std::uint32_t size) {
    const std::vector<std::uint8_t> entry = MakeDirEntry(name11, kAttrArchive, first, size);
    const std::size_t root =
        std::size_t{layout.reservedSectors + layout.numFats * layout.sectorsPerFat} *
        layout.bytesPerSector;
    std::memcpy(bytes_.data() + root + slot * 32, entry.data(), entry.size());
  }
  // The boot sector's BPB_FATSz16.
  void SetSectorsPerFat(std::uint16_t sectors) {
    bytes_[22] = sectors & 0xFF;
    bytes_[23] = sectors >> 8;
  }

  // Writes the image out; its path.
  std::string Save() {
    std::ofstream(image_.path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes_.data()),
               static_cast<std::streamsize>(bytes_.size()));
    return image_.path();
  }

  ImageLayout layout;

 private:
  MtoolsImage image_;
  std::vector<std::uint8_t> bytes_;
};

std::string Name11(const char* stem, unsigned number) {
  char name[12];
  (void)std::snprintf(name, sizeof name, "%s%05u  BIN", stem, number);  // 8 + 3
  return name;
}

// 500 root files, file i starting 8 × i clusters into one chain of every
// cluster, its size the rest of the chain: the only damage is 499
// cross-links, each cluster walked once whatever the number of files.
TEST(Fat12HostileTest, FilesThatAllStartInsideOneChain) {
  Fat12Bytes volume(true);
  ASSERT_TRUE(volume.ok());
  ASSERT_EQ(volume.layout.clusterCount, 4084u);
  volume.Chain(2, 4085);
  constexpr unsigned kFiles = 500;
  for (unsigned i = 0; i < kFiles; ++i) {
    volume.RootFile(i, Name11("F", i).c_str(), 2 + 8 * i, (4084 - 8 * i) * 512);
  }
  const std::string path = volume.Save();
  const std::string before = Sha256(path);

  const ToolResult report = RunTool({"report", "--json", path});
  EXPECT_EQ(report.status, 1) << report.err;
  EXPECT_EQ(SchemaFaults(report.out, "report_document"), "");
  const json doc = json::parse(report.out);
  EXPECT_EQ(doc["file_count"], kFiles);
  EXPECT_EQ(doc["cross_links"].size(), kFiles - 1);
  EXPECT_TRUE(doc["size_mismatches"].empty()) << doc["size_mismatches"].dump();
  EXPECT_TRUE(doc["broken_chains"].empty()) << doc["broken_chains"].dump();
  EXPECT_EQ(doc["cluster_counts"]["used"], 4084u);
  EXPECT_EQ(doc["cluster_counts"]["lost"], 0u);

  const ToolResult files = RunTool({"files", "--json", path});
  EXPECT_EQ(files.status, 1) << files.err;
  EXPECT_EQ(json::parse(files.out)["files"].size(), kFiles);
  const ToolResult runs = RunTool({"runs", "--json", path, "/F00001.BIN", "/F00499.BIN"});
  EXPECT_EQ(runs.status, 0) << runs.err;
  const json found = json::parse(runs.out);
  EXPECT_EQ(found["files"][0]["extents"], json::array({{10, 4076}}));
  EXPECT_EQ(found["files"][1]["extents"], json::array({{2 + 8 * 499, 4084 - 8 * 499}}));
  EXPECT_EQ(RunTool({"map", path, path + ".svg"}).status, 1);
  EXPECT_EQ(Sha256(path), before);
}

// Chains that end in every way FAT12 has, side by side on one volume.
TEST(Fat12HostileTest, ChainsEndOnEveryKindOfEntry) {
  Fat12Bytes volume(true);
  ASSERT_TRUE(volume.ok());
  const std::uint32_t last = volume.layout.clusterCount + 1;  // 4085, 0xFF5
  ASSERT_EQ(last, 0xFF5u);
  // Sound: 200 -> the last cluster -> the lowest end mark.
  volume.SetFat(200, last);
  volume.SetFat(last, 0xFF8);
  volume.RootFile(0, "SOUND   BIN", 200, 1024);
  // 0xFF6 lies above the last cluster and below the marks: no cluster.
  volume.Chain(100, 101, 0xFF6);
  volume.RootFile(1, "RESERVEDBIN", 100, 1024);
  volume.Chain(400, 401, 0xFF7);
  volume.RootFile(2, "BAD     BIN", 400, 1024);
  volume.Chain(500, 501, 0);
  volume.RootFile(3, "FREE    BIN", 500, 1024);
  // 330 .. 350 and back to 335: entry 341 lies across the first FAT
  // sector's end (bytes 511 and 512).
  volume.Chain(330, 350, 335);
  volume.RootFile(4, "LOOP    BIN", 330, 21 * 512);
  // The bad mark as a first cluster.
  volume.RootFile(5, "BADSTARTBIN", 0xFF7, 512);
  const std::string path = volume.Save();
  const std::string before = Sha256(path);

  const ToolResult report = RunTool({"report", "--json", path});
  EXPECT_EQ(report.status, 1) << report.err;
  EXPECT_EQ(SchemaFaults(report.out, "report_document"), "");
  const json doc = json::parse(report.out);
  std::map<std::string, std::string> ends;
  std::map<std::string, std::uint32_t> values;
  for (const json& b : doc["broken_chains"]) {
    ends[b["path"]] = b["end"];
    values[b["path"]] = b["value"];
  }
  EXPECT_EQ(ends, (std::map<std::string, std::string>{{"/RESERVED.BIN", "out_of_range"},
                                                      {"/BAD.BIN", "bad"},
                                                      {"/FREE.BIN", "free"},
                                                      {"/LOOP.BIN", "loop"},
                                                      {"/BADSTART.BIN", "out_of_range"}}));
  EXPECT_EQ(values["/RESERVED.BIN"], 0xFF6u);
  EXPECT_EQ(values["/BADSTART.BIN"], 0xFF7u);

  // A first cluster that is no data cluster has no runs to give, as on
  // FAT16 and FAT32, where the library refuses it.
  const ToolResult runs =
      RunTool({"runs", "--json", path, "/SOUND.BIN", "/LOOP.BIN", "/BADSTART.BIN"});
  EXPECT_EQ(runs.status, 1);
  const json found = json::parse(runs.out);
  ASSERT_EQ(found["files"].size(), 1u);
  EXPECT_EQ(found["files"][0]["extents"], json::array({{200, 1}, {last, 1}}));
  ASSERT_EQ(found["errors"].size(), 2u);
  EXPECT_EQ(found["errors"][0]["path"], "/LOOP.BIN");
  EXPECT_EQ(found["errors"][1]["path"], "/BADSTART.BIN");
  EXPECT_EQ(found["errors"][1]["message"],
            "cannot read its extents: its first cluster 4087 is no data cluster");

  const ToolResult files = RunTool({"files", "--json", path});
  EXPECT_EQ(files.status, 1) << files.err;
  std::set<std::string> withErrors;
  const json listed = json::parse(files.out);
  for (const json& e : listed["errors"]) {
    if (e.contains("path")) {
      withErrors.insert(e["path"]);
    }
  }
  EXPECT_EQ(withErrors, (std::set<std::string>{"/RESERVED.BIN", "/BAD.BIN", "/FREE.BIN",
                                               "/LOOP.BIN", "/BADSTART.BIN"}));
  EXPECT_EQ(Sha256(path), before);
}

// A floppy whose boot sector says its FATs are one sector each: 341 entries,
// the last of them ending half way (the FAT's 512th byte holds half of entry
// 341), for a volume of 2,863 clusters. The walk goes as far as the FAT does.
TEST(Fat12HostileTest, AFatTooShortForItsClusters) {
  Fat12Bytes volume(false);
  ASSERT_TRUE(volume.ok());
  volume.SetSectorsPerFat(1);
  const std::string path = volume.Save();
  const std::string before = Sha256(path);
  const ToolResult report = RunTool({"report", "--json", path});
  EXPECT_EQ(report.status, 1) << report.err;
  EXPECT_EQ(SchemaFaults(report.out, "report_document"), "");
  const json doc = json::parse(report.out);
  // The clusters the walk could follow.
  EXPECT_EQ(doc["geometry"]["cluster_count"], 339u);
  bool said = false;
  for (const json& e : doc["walk_errors"]) {
    said = said || e["message"] == "the FAT has entries for 339 of 2863 clusters";
  }
  EXPECT_TRUE(said) << doc["walk_errors"].dump();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"files", path},
                                               std::vector<std::string>{"map", path, path + ".svg"},
                                               std::vector<std::string>{"runs", path, "/"}}) {
    const ToolResult result = RunTool(args);
    EXPECT_TRUE(result.status == 0 || result.status == 1) << args[0] << ": " << result.err;
  }
  EXPECT_EQ(Sha256(path), before);
}

}  // namespace
}  // namespace fatextents::testing
