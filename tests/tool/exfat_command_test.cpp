// The command on exFAT volumes, end to end: `files`, `runs` and `report` on
// images mkfs.exfat formatted and the FUSE driver wrote, against The Sleuth
// Kit's record of them (fls -r, istat) and fsck.exfat -n; the committed
// images everywhere, fresh ones where loop devices and FUSE can be used;
// and crafted damaged volumes, which the commands read to the end, say
// what is wrong with, and leave as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exfat/crafted_exfat.h"
#include "exfat/exfat_oracle.h"
#include "exfat/volume.h"
#include "fatview/byte_source.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"
#include "walk/exfat_model.h"

namespace fatextents::testing {
namespace {

using exfat::testing::CraftedExfat;
using exfat::testing::TreeFile;
using Json = nlohmann::json;

std::string ImagesDir() { return std::string(FATEXTENTS_SOURCE_DIR) + "/tests/exfat/images"; }

std::string Sha256(const std::string& path) {
  std::string output;
  EXPECT_TRUE(RunProgram({"sha256sum", path}, &output)) << output;
  return output.substr(0, 64);
}

void WriteImage(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A path as typed by someone who does not mind case: every ASCII letter
// flipped.
std::string FlipCase(std::string path) {
  for (char& c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (std::islower(u) != 0) {
      c = static_cast<char>(std::toupper(u));
    } else if (std::isupper(u) != 0) {
      c = static_cast<char>(std::tolower(u));
    }
  }
  return path;
}

std::vector<std::uint32_t> Expand(const Json& extents) {
  std::vector<std::uint32_t> clusters;
  for (const Json& run : extents) {
    for (std::uint32_t i = 0; i < run[1].get<std::uint32_t>(); ++i) {
      clusters.push_back(run[0].get<std::uint32_t>() + i);
    }
  }
  return clusters;
}

// The command on one image: `files` lists what TSK lists, with the same
// sizes and clusters; `runs` finds each file with its name's case flipped
// and gives the same runs; `report` finds no damage, as fsck.exfat does,
// and counts in use exactly what the bitmap marks; the image is unchanged.
void CheckImage(const std::string& name, const std::string& image, const std::string& record) {
  SCOPED_TRACE(name);
  const std::string before = Sha256(image);
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(image, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  fatview::MemoryByteSource source(bytes.data(), bytes.size());
  exfat::Volume volume;
  std::string error;
  ASSERT_TRUE(volume.Open(source, &error)) << error;
  std::vector<TreeFile> expected;
  ASSERT_TRUE(exfat::testing::ParseSleuthKitRecord(record, volume.boot(), &expected, &error))
      << error;
  ASSERT_FALSE(expected.empty());

  const ToolResult files = RunTool({"files", "--json", image});
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(SchemaFaults(files.out, "files_document"), "");
  const Json listed = Json::parse(files.out);
  std::map<std::string, Json> byPath;
  for (const Json& f : listed["files"]) {
    byPath[f["path"].get<std::string>()] = f;
  }
  ASSERT_EQ(byPath.count("/"), 1u);
  EXPECT_EQ(byPath.size(), expected.size() + 1) << files.out;
  std::vector<std::string> runsArgs = {"runs", "--json", image};
  for (const TreeFile& f : expected) {
    const std::string path = "/" + f.path;
    SCOPED_TRACE(path);
    ASSERT_EQ(byPath.count(path), 1u);
    const Json& got = byPath[path];
    EXPECT_EQ(got["directory"].get<bool>(), f.isDirectory);
    if (!f.isDirectory) {
      EXPECT_EQ(got["size"].get<std::uint64_t>(), f.size);
    }
    EXPECT_EQ(Expand(got["extents"]), f.clusters);
    runsArgs.push_back(FlipCase(path));
  }

  const ToolResult runs = RunTool(runsArgs);
  EXPECT_EQ(runs.status, 0) << runs.err;
  EXPECT_EQ(SchemaFaults(runs.out, "runs_document"), "");
  const Json found = Json::parse(runs.out);
  EXPECT_EQ(found["fat_type"], "exFAT");
  ASSERT_EQ(found["files"].size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(found["files"][k]["path"].get<std::string>(), "/" + expected[k].path);
    EXPECT_EQ(Expand(found["files"][k]["extents"]), expected[k].clusters) << expected[k].path;
  }

  std::string fsck;
  EXPECT_TRUE(RunProgram({"fsck.exfat", "-n", image}, &fsck)) << fsck;
  const ToolResult report = RunTool({"report", "--json", image});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(SchemaFaults(report.out, "report_document"), "");
  const Json doc = Json::parse(report.out);
  EXPECT_EQ(doc["fat_type"], "exFAT");
  EXPECT_EQ(doc["cluster_counts"]["used"].get<std::uint64_t>(), volume.bitmap().CountAllocated());
  EXPECT_EQ(doc["cluster_counts"]["lost"], 0);
  EXPECT_EQ(doc["exfat"]["volume_dirty"], false);
  EXPECT_EQ(doc["exfat"]["held_but_free"]["cluster_count"], 0);
  std::uint64_t fileCount = 0;
  for (const TreeFile& f : expected) {
    fileCount += f.isDirectory ? 0 : 1;
  }
  EXPECT_EQ(doc["file_count"].get<std::uint64_t>(), fileCount);

  const std::string svg = ScratchPath(name + "-map.svg");
  EXPECT_EQ(RunTool({"map", image, svg}).status, 0);
  EXPECT_NE(ReadFile(svg).find("exFAT, "), std::string::npos);
  EXPECT_NE(ReadFile(svg).find("/&lt;allocation bitmap&gt;"), std::string::npos);
  EXPECT_EQ(Sha256(image), before);
}

TEST(ExFatCommands, CommittedImagesMatchTheSleuthKitAndFsck) {
  for (const char* name : {"basic", "fragmented", "sector4k"}) {
    std::vector<std::uint8_t> bytes;
    std::string record;
    ASSERT_TRUE(exfat::testing::ReadGzipFile(ImagesDir() + "/" + name + ".img.gz", &bytes));
    ASSERT_TRUE(exfat::testing::ReadTextFile(ImagesDir() + "/" + name + ".tsk", &record));
    const std::string image = ScratchPath(std::string("exfat-") + name + ".img");
    WriteImage(image, bytes);
    CheckImage(name, image, record);
  }
}

TEST(ExFatCommands, FreshFuseImagesMatchTheSleuthKitAndFsck) {
  const std::string why = exfat::testing::FuseUnavailable();
  if (!why.empty()) {
    GTEST_SKIP() << "exFAT images through FUSE cannot be made here: " << why;
  }
  const std::string dir = ScratchPath("exfat-fresh-" + std::to_string(getpid()));
  std::string output;
  ASSERT_TRUE(exfat::testing::RunShell("bash " + ImagesDir() + "/make_images.sh " + dir, &output))
      << output;
  for (const char* name : {"basic", "fragmented", "sector4k"}) {
    std::string record;
    ASSERT_TRUE(exfat::testing::ReadTextFile(dir + "/" + name + ".tsk", &record));
    CheckImage(name, dir + "/" + name + ".img", record);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// The walk's model is the same whether the directories were listed ahead on
// four threads or one at a time as the walk came to them, on every
// committed image and on a crafted one whose directory holds itself.
TEST(ExFatCommands, ModelIsTheSameOnOneThreadAndOnFour) {
  std::vector<std::vector<std::uint8_t>> images;
  for (const char* name : {"basic", "fragmented", "sector4k"}) {
    ASSERT_TRUE(
        exfat::testing::ReadGzipFile(ImagesDir() + "/" + name + ".img.gz", &images.emplace_back()));
  }
  CraftedExfat looped;
  looped.Chain({5});
  looped.AddFile({.name = u"d", .attributes = 0x10, .firstCluster = 5, .dataLength = 512});
  CraftedExfat inner;
  inner.AddFile({.name = u"d", .attributes = 0x10, .firstCluster = 5, .dataLength = 512});
  std::copy_n(inner.RootSlot(2), 96, looped.Cluster(5));
  looped.Seal();
  images.push_back(looped.bytes);
  for (const std::vector<std::uint8_t>& bytes : images) {
    tool::VolumeModel models[2];
    for (int k = 0; k < 2; ++k) {
      fatview::MemoryByteSource source(bytes.data(), bytes.size());
      exfat::Volume volume;
      std::string error;
      ASSERT_TRUE(volume.Open(source, &error)) << error;
      ASSERT_TRUE(tool::LoadExFatModel(volume, source, &models[k], {}, &error, k == 0 ? 1 : 4))
          << error;
    }
    const tool::VolumeModel& a = models[0];
    const tool::VolumeModel& b = models[1];
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
      EXPECT_EQ(a.NameOf(i), b.NameOf(i));
      EXPECT_EQ(a.nodes[i].firstCluster, b.nodes[i].firstCluster);
      EXPECT_EQ(a.nodes[i].Size(), b.nodes[i].Size());
      EXPECT_EQ(a.nodes[i].parent, b.nodes[i].parent);
    }
    EXPECT_TRUE(a.fat == b.fat);
    EXPECT_EQ(a.walkErrors, b.walkErrors);
    EXPECT_EQ(a.exFat->entryProblems.size(), b.exFat->entryProblems.size());
    // The crafted directory that holds itself is listed once, and said so.
    EXPECT_EQ(a.walkErrors.size(), &bytes == &images.back() ? 1u : 0u);
  }
}

// A stream with NoFatChain set is its run, whatever its FAT entries hold
// (the format leaves them undefined): one run in runs and files, and no
// damage in report, though every entry under it is garbage.
TEST(ExFatCommands, ContiguousStreamIsOneRunWhateverItsFatEntriesHold) {
  CraftedExfat v;
  for (std::uint32_t c = 5; c < 105; ++c) {
    v.Allocate(c);
    v.SetFat(c, 0xDEADBEEFu);
  }
  v.AddFile({.name = u"big.bin",
             .firstCluster = 5,
             .dataLength = 100 * CraftedExfat::kClusterBytes - 7,
             .noFatChain = true});
  v.Sector(0)[112] = 5;  // PercentInUse: 103 of 2,008 clusters
  v.Seal();
  const std::string image = ScratchPath("exfat-contiguous.img");
  WriteImage(image, v.bytes);
  const ToolResult runs = RunTool({"runs", "--json", image, "/BIG.BIN"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  EXPECT_EQ(Json::parse(runs.out)["files"][0]["extents"], Json::parse("[[5, 100]]"));
  const ToolResult files = RunTool({"files", "--json", image});
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(Json::parse(files.out)["files"][1]["extents"], Json::parse("[[5, 100]]"));
  const ToolResult report = RunTool({"report", "--json", image});
  EXPECT_EQ(report.status, 0) << report.err;
  const Json doc = Json::parse(report.out);
  EXPECT_EQ(doc["cluster_counts"]["lost"], 0);
  EXPECT_TRUE(doc["broken_chains"].empty());
  EXPECT_TRUE(doc["size_mismatches"].empty());
}

// A name a terminal cannot show is escaped in both of the text's paths,
// and its entries' paths go on from the escaped form: a directory named
// with a DEL, holding a file.
TEST(ExFatCommands, EscapedDirectoryNameLeadsItsEntriesPaths) {
  CraftedExfat v;
  v.Chain({10});
  v.AddFile({.name = u"d\x7f",
             .attributes = 0x10,
             .firstCluster = 10,
             .dataLength = CraftedExfat::kClusterBytes});
  // The file's set written as a root's would be, then copied into the
  // directory's cluster.
  CraftedExfat inner;
  const std::size_t slot = inner.AddFile({.name = u"f.txt"});
  std::copy(inner.RootSlot(slot), inner.RootSlot(inner.nextSlot()), v.Cluster(10));
  v.Seal();
  const std::string image = ScratchPath("exfat-escaped-dir.img");
  WriteImage(image, v.bytes);
  const ToolResult files = RunTool({"files", image});
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_NE(files.out.find("/d\\x7f/f.txt"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find("C:\\d\\x7f\\f.txt"), std::string::npos) << files.out;
  const ToolResult json = RunTool({"files", "--json", image});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(Json::parse(json.out)["files"][2]["path"].get<std::string>(), "/d\x7f/f.txt");
}

// An exFAT partition of an MBR disk is found on its own and read.
TEST(ExFatCommands, PartitionOfADiskIsOpened) {
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(exfat::testing::ReadGzipFile(ImagesDir() + "/basic.img.gz", &bytes));
  const std::string volume = ScratchPath("exfat-part.img");
  WriteImage(volume, bytes);
  const std::string disk = ScratchPath("exfat-disk.img");
  std::string output;
  ASSERT_TRUE(RunProgram({"truncate", "-s", "8M", disk}, &output)) << output;
  ASSERT_TRUE(
      RunProgram({"sh", "-c", "printf 'label: dos\\n2048,8192,7\\n' | sfdisk -q " + disk}, &output))
      << output;
  ASSERT_TRUE(RunProgram(
      {"dd", "if=" + volume, "of=" + disk, "bs=512", "seek=2048", "conv=notrunc", "status=none"},
      &output))
      << output;
  const ToolResult parts = RunTool({"partitions", disk});
  EXPECT_EQ(parts.status, 0) << parts.err;
  EXPECT_NE(parts.out.find("exFAT"), std::string::npos) << parts.out;
  const ToolResult runs = RunTool({"runs", "--json", disk, "/FRAG.BIN"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  const Json doc = Json::parse(runs.out);
  EXPECT_EQ(doc["partition"], 1);
  EXPECT_EQ(doc["files"][0]["extents"], Json::parse("[[7, 2], [10, 3]]"));
  // Byte offsets count from the disk's start.
  EXPECT_EQ(doc["files"][0]["byte_ranges"][0][0].get<std::uint64_t>(),
            2048u * 512 + 4096u * 512 + 5u * 4096);
  EXPECT_EQ(RunTool({"report", "--partition", "1", disk}).status, 0);
}

// Damaged and hostile volumes, built byte by byte: each command reads to
// the end with the exit status of damage (1) or of a volume it cannot open
// (2), says what it found, and never writes.
struct DamageCase {
  const char* name;
  void (*damage)(CraftedExfat& v);
  const char* reportSays;  // in report's text
  const char* alsoSays = "";
};

void BadSetChecksum(CraftedExfat& v) {
  v.Chain({5});
  const std::size_t slot = v.AddFile({.name = u"a.txt", .firstCluster = 5, .dataLength = 100});
  v.RootSlot(slot)[2] ^= 0xFF;
}

void ShortSet(CraftedExfat& v) {
  v.Chain({5});
  const std::size_t slot = v.AddFile({.name = u"a.txt", .firstCluster = 5, .dataLength = 100});
  v.RootSlot(slot)[1] = 4;  // says 4 secondaries, holds 2
  v.FixSetChecksum(slot);
}

void NameLongerThanEntries(CraftedExfat& v) {
  v.Chain({5});
  const std::size_t slot = v.AddFile({.name = u"a.txt", .firstCluster = 5, .dataLength = 100});
  v.RootSlot(slot + 1)[3] = 40;  // NameLength 40 in one File Name entry
  v.FixSetChecksum(slot);
}

void BitmapShorterThanHeap(CraftedExfat& v) {
  v.Chain({5});
  v.AddFile({.name = u"a.txt", .firstCluster = 5, .dataLength = 100});
  std::uint8_t* entry = v.RootSlot(0);
  entry[24] = 16;  // DataLength 16 bytes: 128 clusters of 2,008
  for (int k = 25; k < 32; ++k) {
    entry[k] = 0;
  }
}

void ChainLoop(CraftedExfat& v) {
  v.Chain({5, 6, 7});
  v.SetFat(7, 5);
  v.AddFile({.name = u"loop.bin", .firstCluster = 5, .dataLength = 1536});
}

void CrossLinkedRuns(CraftedExfat& v) {
  for (std::uint32_t c = 5; c < 15; ++c) {
    v.Allocate(c);
  }
  v.AddFile({.name = u"a", .firstCluster = 5, .dataLength = 3072, .noFatChain = true});
  v.AddFile({.name = u"b", .firstCluster = 8, .dataLength = 3072, .noFatChain = true});
}

void LostAndHeldButFree(CraftedExfat& v) {
  v.Allocate(20);             // no file holds it
  v.SetFat(30, 0xFFFFFFFFu);  // a file's, free in the bitmap
  v.AddFile({.name = u"a", .firstCluster = 30, .dataLength = 10});
}

void LostAndBadInFreeSpace(CraftedExfat& v) {
  v.Allocate(20);  // no file holds it
  // Bad marks where no cluster is held or allocated, 64 clusters at a time
  // (192-255 and 960-1023), and one beside a held cluster.
  for (const std::uint32_t bad : {200u, 1000u, 1023u, 21u}) {
    v.SetFat(bad, 0xFFFFFFF7u);
  }
}

void BadBootChecksums(CraftedExfat& v) {
  v.Seal();
  v.Sector(11)[0] ^= 1;
  v.Sector(23)[0] ^= 1;
}

void DirectoryLoop(CraftedExfat& v) {
  // A subdirectory whose one entry is itself.
  v.Chain({5});
  v.AddFile({.name = u"d", .attributes = 0x10, .firstCluster = 5, .dataLength = 512});
  CraftedExfat inner;
  inner.AddFile({.name = u"d", .attributes = 0x10, .firstCluster = 5, .dataLength = 512});
  std::copy_n(inner.RootSlot(2), 96, v.Cluster(5));
}

void DirtyAndMediaFailure(CraftedExfat& v) {
  v.Chain({5});
  v.AddFile({.name = u"a", .firstCluster = 5, .dataLength = 100});
  v.Sector(0)[106] |= 0x06;
}

class ExFatDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ExFatDamage, CommandsReadToTheEndSayItAndWriteNothing) {
  const DamageCase& c = GetParam();
  CraftedExfat v;
  c.damage(v);
  if (std::string(c.name) != "BadBootChecksums") {
    v.Seal();
  }
  const std::string image = ScratchPath(std::string("exfat-damage-") + c.name + ".img");
  WriteImage(image, v.bytes);
  const std::string before = Sha256(image);
  const bool opens = std::string(c.name) != "BadBootChecksums";

  const ToolResult report = RunTool({"report", image});
  EXPECT_EQ(report.status, opens ? (std::string(c.name) == "DirtyAndMediaFailure" ? 0 : 1) : 2)
      << report.out << report.err;
  EXPECT_NE((report.out + report.err).find(c.reportSays), std::string::npos)
      << report.out << report.err;
  EXPECT_NE((report.out + report.err).find(c.alsoSays), std::string::npos)
      << report.out << report.err;
  const ToolResult json = RunTool({"report", "--json", image});
  EXPECT_EQ(json.status, report.status);
  EXPECT_EQ(SchemaFaults(json.out, opens ? "report_document" : "error_document"), "") << json.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"files", "--json", image},
        std::vector<std::string>{"runs", image, "/a.txt", "/loop.bin", "/d/d/d", "/A"},
        std::vector<std::string>{"map", image, ScratchPath("exfat-damage.svg")}}) {
    const ToolResult result = RunTool(args);
    EXPECT_GE(result.status, 0) << args.front() << result.err;
    EXPECT_LE(result.status, 2) << args.front() << result.err;
    if (opens && args.front() == "files") {
      EXPECT_EQ(SchemaFaults(result.out, "files_document"), "") << result.out;
    }
  }
  EXPECT_EQ(Sha256(image), before);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, ExFatDamage,
    ::testing::Values(
        DamageCase{"BadSetChecksum", BadSetChecksum, "/a.txt: entry set checksum wrong"},
        DamageCase{"ShortSet", ShortSet, "Damaged entry sets and listings: 1"},
        DamageCase{"NameLongerThanEntries", NameLongerThanEntries,
                   "Damaged entry sets and listings: 1"},
        DamageCase{"BitmapShorterThanHeap", BitmapShorterThanHeap,
                   "allocation bitmap shorter than the cluster heap"},
        DamageCase{"ChainLoop", ChainLoop, "runs in a circle back to cluster 5"},
        DamageCase{"CrossLinkedRuns", CrossLinkedRuns, "/a and /b share 3 clusters from cluster 8"},
        DamageCase{"LostAndHeldButFree", LostAndHeldButFree,
                   "Clusters held but free in the bitmap: 1, in\n  /a", "0 bad, 1 lost"},
        DamageCase{"LostAndBadInFreeSpace", LostAndBadInFreeSpace, "4 bad, 1 lost"},
        DamageCase{"BadBootChecksums", BadBootChecksums, "an exFAT volume that cannot be read"},
        DamageCase{"DirectoryLoop", DirectoryLoop, "not listed"},
        DamageCase{"DirtyAndMediaFailure", DirtyAndMediaFailure,
                   "dirty (not cleanly unmounted), media failure reported"}),
    [](const ::testing::TestParamInfo<DamageCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace fatextents::testing
