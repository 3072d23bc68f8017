// The commands on real FAT12 volumes made at test time by mkfs.fat and
// mtools: a 1.44 MB floppy, a 720 KB one, a volume of 4,084 clusters (the
// most FAT12 has, its FAT's last entry in use) and a small EFI System
// Partition inside a GPT disk made by sfdisk. Files are fragmented the way a
// FAT driver fragments them (small files written, every other one deleted,
// larger ones written into the holes). runs, files, report, map and
// partitions are checked against mshowfat, mdir and a FAT12 decoder of the
// test's own, the bytes of every run read back; the image's sha256 is the
// same after every command. Damaged FAT12 chains are reported as on FAT16.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/disk_image.h"
#include "support/mtools_image.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

struct Fat12Case {
  const char* name;
  MtoolsOptions options;
  // mkfs.fat leaves FAT12 volumes a few clusters short of 4,084: the boot
  // sector's BPB_TotSec16 is set to this afterwards (0: as made), the FAT
  // being long enough already.
  std::uint32_t totalSectors = 0;
  std::uint32_t clusterCount = 0;  // what the volume then has
  bool fillToTheEnd = false;       // a last file takes every free cluster
  bool inGpt = false;              // copied into partition 1 of a GPT disk, as an ESP
};

std::vector<Fat12Case> Cases() {
  return {
      {"floppy_1440k", {.fatBits = 12, .sizeKiB = 1440, .rootEntries = 224}, 0, 2847},
      {"floppy_720k",
       {.fatBits = 12, .sizeKiB = 720, .sectorsPerCluster = 2, .rootEntries = 112},
       0,
       713},
      // 1 reserved + 2 FATs of 12 sectors + 32 root sectors, then 4,084
      // clusters of one sector.
      {"clusters_4084",
       {.fatBits = 12, .sizeKiB = 2072, .rootEntries = 512},
       57 + 4084,
       4084,
       true},
      {"esp_in_gpt",
       {.fatBits = 12, .sizeKiB = 4096, .sectorsPerCluster = 4, .label = "EFI"},
       0,
       0,
       false,
       true},
  };
}

std::string Sha256(const std::string& path) {
  std::string output;
  EXPECT_TRUE(RunProgram({"sha256sum", path}, &output)) << output;
  return output.substr(0, output.find(' '));
}

// Contents that differ in every line, so that a wrong range cannot read
// back right.
std::string Contents(const std::string& name, std::size_t bytes) {
  std::string text;
  for (std::size_t line = 0; text.size() < bytes; ++line) {
    text += name + ":" + std::to_string(line) + "\n";
  }
  text.resize(bytes);
  return text;
}

class Fat12VolumeTest : public ::testing::TestWithParam<Fat12Case> {
 protected:
  void SetUp() override {
    const Fat12Case& c = GetParam();
    image_ = std::make_unique<MtoolsImage>(c.options);
    ASSERT_TRUE(image_->ok()) << image_->error();
    if (c.totalSectors != 0) {
      std::fstream file(image_->path(), std::ios::binary | std::ios::in | std::ios::out);
      const char total[2] = {static_cast<char>(c.totalSectors & 0xFF),
                             static_cast<char>(c.totalSectors >> 8)};
      file.seekp(19);  // BPB_TotSec16
      file.write(total, 2);
      ASSERT_TRUE(file);
    }
    layout_ = ReadLayout(image_->Bytes());
    ASSERT_EQ(layout_.fatBits, 12);
    if (c.clusterCount != 0) {
      ASSERT_EQ(layout_.clusterCount, c.clusterCount);
    }
    const std::size_t cluster = layout_.ClusterBytes();
    const auto write = [&](const std::string& path, std::size_t bytes) {
      contents_[path] = Contents(path, bytes);
      return image_->Write(path, contents_[path]);
    };
    ASSERT_TRUE(image_->Mkdir("/EFI") && image_->Mkdir("/EFI/BOOT")) << image_->error();
    for (int i = 0; i < 12; ++i) {
      ASSERT_TRUE(write("/piece " + std::to_string(i) + ".bin", 2 * cluster + 100))
          << image_->error();
    }
    for (int i = 0; i < 12; i += 2) {
      const std::string path = "/piece " + std::to_string(i) + ".bin";
      contents_.erase(path);
      ASSERT_TRUE(image_->Delete(path)) << image_->error();
    }
    ASSERT_TRUE(write("/EFI/BOOT/BOOTX64.EFI", 10 * cluster + 1) &&
                write("/A long name that spans the holes.txt", 7 * cluster) &&
                write("/EMPTY.TXT", 0))
        << image_->error();
    if (c.fillToTheEnd) {
      const std::vector<std::uint8_t> bytes = image_->Bytes();
      std::uint32_t free = 0;
      for (std::uint32_t k = 2; k < layout_.clusterCount + 2; ++k) {
        free += ReadFatEntry(bytes, layout_, k) == 0 ? 1 : 0;
      }
      ASSERT_GT(free, 0u);
      ASSERT_TRUE(write("/FILL.BIN", std::size_t{free} * cluster)) << image_->error();
      ASSERT_NE(ReadFatEntry(image_->Bytes(), layout_, layout_.clusterCount + 1), 0u)
          << "the last cluster should be in use";
    }
    ASSERT_TRUE(image_->ListTree(&tree_)) << image_->error();
    target_ = image_->path();
    if (c.inGpt) {
      target_ = image_->directory() + "/disk.img";
      ASSERT_EQ(MakeSfdiskDisk(target_, 8 << 20,
                               "label: gpt\n2048,8192,C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"),
                "");
      ASSERT_TRUE(CopyInto(image_->path(), target_, std::uint64_t{2048} * 512));
      volumeOffset_ = std::uint64_t{2048} * 512;
    }
  }

  std::vector<std::uint8_t> TargetBytes() const {
    std::ifstream in(target_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::unique_ptr<MtoolsImage> image_;
  ImageLayout layout_;
  std::map<std::string, std::string> contents_;
  std::vector<MtoolsEntry> tree_;
  std::string target_;  // what the commands are given
  std::uint64_t volumeOffset_ = 0;
};

TEST_P(Fat12VolumeTest, RunsAndFilesAreMshowfatsAndReadBack) {
  const std::string before = Sha256(target_);
  std::vector<std::string> args = {"runs", "--json", target_};
  for (const MtoolsEntry& entry : tree_) {
    args.push_back(entry.longPath);
  }
  const ToolResult runs = RunTool(args);
  ASSERT_EQ(runs.status, 0) << runs.err;
  EXPECT_EQ(SchemaFaults(runs.out, "runs_document"), "");
  const json doc = json::parse(runs.out);
  EXPECT_EQ(doc["fat_type"], "FAT12");
  ASSERT_EQ(doc["files"].size(), tree_.size());
  const std::vector<std::uint8_t> bytes = TargetBytes();
  std::size_t fragmented = 0;
  for (std::size_t i = 0; i < tree_.size(); ++i) {
    const MtoolsEntry& entry = tree_[i];
    const json& file = doc["files"][i];
    SCOPED_TRACE(entry.longPath);
    EXPECT_EQ(file["path"], entry.longPath);
    EXPECT_EQ(file["short_path"], "C:" + entry.shortPath);
    std::vector<MtoolsRun> expected;
    ASSERT_TRUE(image_->ShowFat(entry.longPath, &expected)) << image_->error();
    fragmented += expected.size() > 1 ? 1 : 0;
    ASSERT_EQ(file["extents"].size(), expected.size());
    std::string readBack;
    for (std::size_t r = 0; r < expected.size(); ++r) {
      EXPECT_EQ(file["extents"][r][0], expected[r].start);
      EXPECT_EQ(file["extents"][r][1], expected[r].count);
      const std::uint64_t offset = file["byte_ranges"][r][0];
      const std::uint64_t length = file["byte_ranges"][r][1];
      EXPECT_EQ(offset, volumeOffset_ + layout_.ClusterOffset(expected[r].start));
      ASSERT_LE(offset + length, bytes.size());
      readBack.append(reinterpret_cast<const char*>(bytes.data() + offset), length);
    }
    if (!entry.isDirectory) {
      EXPECT_EQ(readBack, contents_.at(entry.longPath));
    }
  }
  EXPECT_GE(fragmented, 2u) << "the volume should hold fragmented files";

  // files lists every entry mdir lists, each with the runs runs gave it.
  const ToolResult files = RunTool({"files", "--json", target_});
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(SchemaFaults(files.out, "files_document"), "");
  std::map<std::string, json> listed;
  const json filesDoc = json::parse(files.out);
  EXPECT_EQ(filesDoc["fat_type"], "FAT12");
  for (const json& file : filesDoc["files"]) {
    listed[file["path"]] = file;
  }
  EXPECT_EQ(listed.size(), tree_.size());
  for (const json& file : doc["files"]) {
    ASSERT_EQ(listed.count(file["path"]), 1u) << file["path"];
    // files adds the entry's attributes and times to what runs gives.
    for (const auto& [key, value] : file.items()) {
      EXPECT_EQ(listed[file["path"]][key], value) << file["path"] << " " << key;
    }
  }
  EXPECT_EQ(Sha256(target_), before);
}

TEST_P(Fat12VolumeTest, ReportMapAndPartitionsNameFat12AndCountItsFat) {
  const std::string before = Sha256(target_);
  const ToolResult report = RunTool({"report", "--json", target_});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(SchemaFaults(report.out, "report_document"), "");
  const json doc = json::parse(report.out);
  EXPECT_EQ(doc["fat_type"], "FAT12");
  EXPECT_EQ(doc["geometry"]["cluster_count"], layout_.clusterCount);
  EXPECT_EQ(doc["geometry"]["sector_count"], layout_.totalSectors);
  EXPECT_EQ(doc["geometry"]["root_entry_count"], layout_.rootEntries);
  // Used, free and bad as the test's own decoder reads the FAT.
  const std::vector<std::uint8_t> bytes = image_->Bytes();
  std::uint64_t used = 0;
  std::uint64_t inChains = 0;
  for (std::uint32_t k = 2; k < layout_.clusterCount + 2; ++k) {
    used += ReadFatEntry(bytes, layout_, k) != 0 ? 1 : 0;
  }
  for (const MtoolsEntry& entry : tree_) {
    std::vector<MtoolsRun> runs;
    ASSERT_TRUE(image_->ShowFat(entry.longPath, &runs));
    for (const MtoolsRun& run : runs) {
      inChains += run.count;
    }
  }
  EXPECT_EQ(doc["cluster_counts"]["used"], used);
  EXPECT_EQ(doc["cluster_counts"]["used"], inChains);
  EXPECT_EQ(doc["cluster_counts"]["free"], layout_.clusterCount - used);
  EXPECT_EQ(doc["cluster_counts"]["bad"], 0u);
  EXPECT_EQ(doc["cluster_counts"]["lost"], 0u);
  for (const char* empty : {"size_mismatches", "broken_chains", "cross_links", "lost_chains"}) {
    EXPECT_TRUE(doc[empty].empty()) << empty << ": " << doc[empty].dump();
  }
  const ToolResult text = RunTool({"report", target_});
  EXPECT_NE(text.out.find("FAT type     FAT12"), std::string::npos) << text.out;

  // free lists the clusters whose entry is 0, in runs, as the decoder reads them.
  const ToolResult free = RunTool({"free", "--json", target_});
  ASSERT_EQ(free.status, 0) << free.err;
  EXPECT_EQ(SchemaFaults(free.out, "free_document"), "");
  std::vector<std::uint32_t> listedFree;
  const json freeDoc = json::parse(free.out);
  EXPECT_EQ(freeDoc["fat_type"], "FAT12");
  for (const json& run : freeDoc["runs"]) {
    EXPECT_EQ(run["kind"], "free");
    for (std::uint32_t c = run["start"];
         c < run["start"].get<std::uint32_t>() + run["cluster_count"].get<std::uint32_t>(); ++c) {
      listedFree.push_back(c);
    }
  }
  std::vector<std::uint32_t> decodedFree;
  for (std::uint32_t k = 2; k < layout_.clusterCount + 2; ++k) {
    if (ReadFatEntry(bytes, layout_, k) == 0) {
      decodedFree.push_back(k);
    }
  }
  EXPECT_EQ(listedFree, decodedFree) << free.out;

  const std::string svg = image_->directory() + "/map.svg";
  const ToolResult map = RunTool({"map", target_, svg});
  EXPECT_EQ(map.status, 0) << map.err;
  EXPECT_TRUE(std::ifstream(svg).good());

  const ToolResult partitions = RunTool({"partitions", "--json", target_});
  ASSERT_EQ(partitions.status, 0) << partitions.err;
  const json listing = json::parse(partitions.out);
  if (GetParam().inGpt) {
    ASSERT_EQ(listing["partitions"].size(), 1u);
    EXPECT_EQ(listing["partitions"][0]["holds"], "FAT12");
  } else {
    EXPECT_EQ(listing["holds"], "FAT12");
  }
  EXPECT_EQ(Sha256(target_), before);
}

INSTANTIATE_TEST_SUITE_P(RealVolumes, Fat12VolumeTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Fat12Case>& param) {
                           return std::string(param.param.name);
                         });

// runs on damaged FAT12 chains, through the view: what the library says of
// the same damage on FAT16 (its runs to where the chain ends, the size
// disagreement on stderr, status 1; a loop refused), and the image unchanged.
TEST(Fat12DamageTest, RunsOfBrokenChainsSayWhatIsWrong) {
  MtoolsImage image({.fatBits = 12, .sizeKiB = 1440});
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.Write("/CUT.BIN", std::string(std::size_t{5} * 512, 'c')) &&
              image.Write("/LOOP.BIN", std::string(std::size_t{4} * 512, 'l')) &&
              image.Write("/BAD.BIN", std::string(std::size_t{3} * 512, 'b')))
      << image.error();
  const ImageLayout layout = ReadLayout(image.Bytes());
  std::vector<MtoolsRun> cut, loop, bad;
  ASSERT_TRUE(image.ShowFat("/CUT.BIN", &cut) && image.ShowFat("/LOOP.BIN", &loop) &&
              image.ShowFat("/BAD.BIN", &bad));
  ASSERT_EQ(cut.size(), 1u);
  ASSERT_EQ(loop.size(), 1u);
  ASSERT_EQ(bad.size(), 1u);
  // CUT ends after 2 clusters (the lowest end mark), LOOP's last cluster
  // leads back to its first, BAD's second cluster is marked bad.
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, cut[0].start + 1, 0xFF8));
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, loop[0].start + 3, loop[0].start));
  ASSERT_TRUE(PatchFatEntry(image.path(), layout, bad[0].start + 1, 0xFF7));
  const std::string before = Sha256(image.path());

  const ToolResult result =
      RunTool({"runs", "--json", image.path(), "/CUT.BIN", "/LOOP.BIN", "/BAD.BIN"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(SchemaFaults(result.out, "runs_document"), "");
  const json doc = json::parse(result.out);
  std::map<std::string, json> files;
  for (const json& file : doc["files"]) {
    files[file["path"]] = file;
  }
  std::map<std::string, std::string> errors;
  for (const json& error : doc["errors"]) {
    errors[error["path"]] = error["message"];
  }
  EXPECT_EQ(files.at("/CUT.BIN")["extents"], json::array({{cut[0].start, 2}}));
  EXPECT_EQ(files.at("/BAD.BIN")["extents"], json::array({{bad[0].start, 2}}));
  EXPECT_EQ(files.count("/LOOP.BIN"), 0u);
  EXPECT_EQ(errors, (std::map<std::string, std::string>{
                        {"/CUT.BIN",
                         "its chain disagrees with its size: 2560 bytes need 5 clusters of 512 "
                         "bytes, the chain has 2"},
                        {"/BAD.BIN",
                         "its chain disagrees with its size: 1536 bytes need 3 clusters of 512 "
                         "bytes, the chain has 2"},
                        {"/LOOP.BIN", "cannot read its extents: its cluster chain loops"}}));
  EXPECT_EQ(Sha256(image.path()), before);
}

// The help names the FAT types the command reads.
TEST(Fat12HelpTest, HelpNamesFat12) {
  const ToolResult help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("FAT12, FAT16, FAT32 or exFAT volume"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace fatextents::testing
