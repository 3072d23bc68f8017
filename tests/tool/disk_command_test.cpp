// The commands on whole disks made by sfdisk, each partition holding a real
// FAT volume copied in from a bare image: every file's runs through the
// disk equal the runs mshowfat gives on the bare volume, whichever way the
// volume is chosen (on its own, --partition, --offset in each of its forms)
// and through the library's range binding; the byte ranges read back with dd
// are the files' contents; report and map say the same as on the bare
// volume; `partitions` lists what sfdisk wrote.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "fatextents.h"
#include "support/disk_image.h"
#include "support/list_runs.h"
#include "support/partition_craft.h"
#include "tool/json_schema_check.h"
#include "tool/tool_fixture.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

// A bare volume, with what mshowfat says of each of its entries.
struct BareVolume {
  PopulatedImage populated;
  // Keyed by the entry's long path. ReadRuns makes a key for every entry it visits, so an empty
  // file has an empty list here and the later lookups with at() find it.
  std::map<std::string, std::vector<MtoolsRun>> runs;
  // Set by ReadRuns only. A failure to make the image itself is in populated.error, so the setup
  // looks at both.
  std::string error;
};

// A few files on a FAT16 volume of 4096-byte sectors, one of them in two
// pieces.
PopulatedImage MakeFat16Of4kSectors() {
  PopulatedImage out;
  out.image = std::make_unique<MtoolsImage>(
      MtoolsOptions{.fatBits = 16, .sizeKiB = 24 * 1024, .bytesPerSector = 4096});
  MtoolsImage& image = *out.image;
  auto write = [&](const std::string& path, std::size_t bytes) {
    // The fill letter follows the number of files recorded so far: 'a' for the first, 'b' for the
    // second. The size is taken before the new key goes in, since the right side of an assignment
    // is evaluated first.
    out.contents[path] = std::string(bytes, static_cast<char>('a' + out.contents.size()));
    for (std::size_t i = 0; i < bytes; i += 97) {
      // A digit every 97 bytes gives a pattern that repeats after 970 bytes. As 4096 is not a
      // multiple of 970, the 4096-byte blocks of one file differ from each other, and reading them
      // in the wrong order or from the wrong place shows up in the comparison.
      out.contents[path][i] = static_cast<char>('0' + (i / 97) % 10);
    }
    return image.Write(path, out.contents[path]);
  };
  // The order makes the fragmentation: /gap.txt takes 4096 bytes between two files that stay, and
  // deleting it leaves a hole the 20000-byte file can start in before it goes on after two.bin.
  // The deleted file is erased from contents too, so that contents holds just the files on the
  // volume. The && chain stops at the first step that fails, and the tree is listed last, when
  // everything is in place.
  const bool ok = image.ok() && image.Mkdir("/Sub Dir") && write("/one.txt", 5000) &&
                  write("/gap.txt", 4096) && write("/Sub Dir/two.bin", 9000) &&
                  image.Delete("/gap.txt") && (out.contents.erase("/gap.txt"), true) &&
                  write("/Sub Dir/split in two.bin", 20000) && image.ListTree(&out.tree);
  if (!ok) {
    out.error = image.error();
  }
  return out;
}

// Asks mshowfat about each entry of the tree, directories included, and stops at the first failure
// with the image's error kept in the volume. It needs a populated tree; with an empty one it
// succeeds and records nothing, which is why the tests check the tree's size themselves.
bool ReadRuns(BareVolume* volume) {
  for (const MtoolsEntry& entry : volume->populated.tree) {
    if (!volume->populated.image->ShowFat(entry.longPath, &volume->runs[entry.longPath])) {
      volume->error = volume->populated.image->error();
      return false;
    }
  }
  return true;
}

struct Disk {
  std::string path;
  // Plain pointers to the suite's volumes, not owned: the volumes must stay alive as long as a
  // test may use the disk.
  std::map<unsigned, const BareVolume*> volumes;   // partition number -> what it holds
  // Start and length are in 512-byte units on every disk here, the one of 4096-byte sectors
  // included, so one multiplication by 512 gives bytes everywhere.
  std::map<unsigned, SfdiskPartition> partitions;  // from sfdisk --json, or as crafted
  // What the `partitions` command should report as the sector size. Offsets are not computed from
  // it.
  std::uint32_t sectorBytes = 512;
};

// The volumes and disks are built once for the whole suite and shared through static members. The
// tests must leave them as they are, since each one compares against the same images.
class DiskCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fat16_ = new BareVolume{MakePopulatedImage(16), {}, {}};
    fat32_ = new BareVolume{MakePopulatedImage(32), {}, {}};
    fat16Of4k_ = new BareVolume{MakeFat16Of4kSectors(), {}, {}};
    // The volumes are checked and their runs read before a disk is made from them, so a failure to
    // make an image is reported as such and not as a wrong partition.
    for (BareVolume* v : {fat16_, fat32_, fat16Of4k_}) {
      ASSERT_TRUE(v->populated.error.empty()) << v->populated.error;
      ASSERT_TRUE(ReadRuns(v)) << v->error;
    }
    const std::string dir = fat16_->populated.image->directory();
    // A Linux partition (nothing in it) before the FAT16 one.
    MakeDisk(&mbr_, dir + "/mbr.img", 18u << 20, "label: dos\n2048,16384,83\n18432,16384,e\n",
             {{2, fat16_}});
    // The FAT32 volume in a logical partition, after a Linux one.
    MakeDisk(&logical_, dir + "/logical.img", 48u << 20,
             "label: dos\n2048,16384,83\n18432,,5\n,69632,c\n", {{5, fat32_}});
    // Two FAT partitions.
    MakeDisk(&gpt_, dir + "/gpt.img", 48u << 20,
             "label: gpt\n2048,16384,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
             "18432,69632,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
             {{1, fat16_}, {2, fat32_}});
    // A GPT of 4096-byte sectors, crafted: this sfdisk writes 512-byte ones
    // only on an image file.
    const std::uint64_t volumeSectors = (24u << 20) / 4096;
    // In sectors of 4096 bytes: 256 before the volume (1 MiB), 6144 for its 24 MiB, and 256 behind
    // it, which leaves room for the backup GPT at the disk's end.
    CraftedDisk crafted(256 + volumeSectors + 256, 4096);
    // The last sector of a GPT entry is inclusive, hence the -1: 256 + 6144 - 1 = 6399, the end
    // mmls is expected to print further down.
    crafted.MakeGpt({{kBasicDataGuid, 256, 256 + volumeSectors - 1}});
    gpt4k_.path = dir + "/gpt4k.img";
    gpt4k_.sectorBytes = 4096;
    ASSERT_TRUE(crafted.WriteTo(gpt4k_.path));
    ASSERT_TRUE(CopyInto(fat16Of4k_->populated.image->path(), gpt4k_.path, 256 * 4096));
    // Entered by hand in the units of sfdisk's records: one 4096-byte sector is eight of 512, so
    // the start is 2048 and the length 49152. OffsetOf then gives 2048 * 512 = 1048576, the byte
    // the volume was copied to.
    gpt4k_.partitions[1] = {256 * 8, volumeSectors * 8, kBasicDataGuid};
    gpt4k_.volumes[1] = fat16Of4k_;
  }
  static void MakeDisk(Disk* disk, const std::string& path, std::uint64_t bytes,
                       const std::string& script, std::map<unsigned, const BareVolume*> volumes) {
    disk->path = path;
    const std::string error = MakeSfdiskDisk(path, bytes, script);
    ASSERT_EQ(error, "");
    // The partitions are read back from the disk and not taken from the script, because the script
    // may leave a start to sfdisk, as it does for the logical partition.
    ASSERT_TRUE(ListSfdiskPartitions(path, &disk->partitions));
    // The argument is moved from here, so the loop below has to go through disk->volumes.
    disk->volumes = std::move(volumes);
    for (const auto& [number, volume] : disk->volumes) {
      // Without this check, operator[] below would add a missing partition with a start of zero,
      // and the volume would be copied over the partition table.
      ASSERT_TRUE(disk->partitions.count(number)) << number;
      ASSERT_TRUE(
          CopyInto(volume->populated.image->path(), path, disk->partitions[number].start * 512));
    }
  }
  static void TearDownTestSuite() {
    delete fat16Of4k_;
    delete fat32_;
    delete fat16_;  // last: its directory holds the disks
  }

  // The byte where the partition begins, from its 512-byte units: partition 2 of the MBR disk
  // starts at 18432, which is byte 9437184. The partition must be in the map, or at() throws.
  static std::uint64_t OffsetOf(const Disk& disk, unsigned partition) {
    return disk.partitions.at(partition).start * 512;
  }

  // runs --json through the disk for every entry of the partition's volume,
  // with these options; checks each against mshowfat on the bare volume and
  // reads every byte range back with dd.
  static void CheckRuns(const Disk& disk, unsigned partition, std::vector<std::string> options,
                        const json& expectedPartition) {
    const BareVolume& bare = *disk.volumes.at(partition);
    // Guards against a comparison that passes because there was nothing to compare.
    ASSERT_GE(bare.populated.tree.size(), 4u);
    const std::uint64_t base = OffsetOf(disk, partition);
    // Read from the bare image, so cluster offsets count from the volume's start; base is added to
    // them to get offsets into the disk.
    const ImageLayout layout = ReadLayout(bare.populated.image->Bytes());
    // The options go before the disk's path and the entries after it, in tree order. One call
    // covers them all, and the answers are matched to the tree by index below.
    std::vector<std::string> args = {"runs", "--json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(disk.path);
    for (const MtoolsEntry& entry : bare.populated.tree) {
      args.push_back(entry.longPath);
    }
    const ToolResult result = RunTool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const json doc = json::parse(result.out);
    EXPECT_EQ(doc["volume"], disk.path);
    EXPECT_EQ(doc["partition"], expectedPartition);
    EXPECT_EQ(doc["offset"], base);
    ASSERT_EQ(doc["files"].size(), bare.populated.tree.size());
    for (std::size_t i = 0; i < bare.populated.tree.size(); ++i) {
      const MtoolsEntry& entry = bare.populated.tree[i];
      SCOPED_TRACE(entry.longPath);
      const json& file = doc["files"][i];
      const std::vector<MtoolsRun>& runs = bare.runs.at(entry.longPath);
      ASSERT_EQ(file["extents"].size(), runs.size());  // an empty file: none
      // An empty file has no clusters, but its byte_ranges must still be there as an empty array.
      // There is nothing to read back.
      if (runs.empty()) {
        EXPECT_EQ(file["byte_ranges"], json::array());
        continue;
      }
      std::string readBack;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        EXPECT_EQ(file["extents"][r][0], runs[r].start);
        EXPECT_EQ(file["extents"][r][1], runs[r].count);
        const std::uint64_t offset = file["byte_ranges"][r][0];
        const std::uint64_t length = file["byte_ranges"][r][1];
        EXPECT_EQ(offset, base + layout.ClusterOffset(runs[r].start));
        std::string piece;
        // With a block size of 1, dd takes skip and count in bytes, so a last range that ends
        // inside a sector is read exactly.
        ASSERT_TRUE(RunProgram({"dd", "if=" + disk.path, "bs=1", "skip=" + std::to_string(offset),
                                "count=" + std::to_string(length), "status=none"},
                               &piece));
        readBack += piece;
      }
      // The ranges must stop at the file's size and not at the end of its last cluster: a file of
      // 5000 bytes on 4096-byte clusters holds 8192 bytes but must read back as 5000. For a
      // directory there are no recorded contents, so only its runs and offsets are checked.
      if (!entry.isDirectory) {  // every byte of the file, nothing after it
        EXPECT_EQ(readBack, bare.populated.contents.at(entry.longPath));
      }
    }
    EXPECT_EQ(SchemaFaults(result.out, "runs_document"), "");
  }

  static BareVolume* fat16_;
  static BareVolume* fat32_;
  static BareVolume* fat16Of4k_;
  static Disk mbr_;
  static Disk logical_;
  static Disk gpt_;
  static Disk gpt4k_;
};

BareVolume* DiskCommandTest::fat16_ = nullptr;
BareVolume* DiskCommandTest::fat32_ = nullptr;
BareVolume* DiskCommandTest::fat16Of4k_ = nullptr;
Disk DiskCommandTest::mbr_;
Disk DiskCommandTest::logical_;
Disk DiskCommandTest::gpt_;
Disk DiskCommandTest::gpt4k_;

TEST_F(DiskCommandTest, TheOneFatPartitionOpensOnItsOwn) {
  CheckRuns(mbr_, 2, {}, 2);
  CheckRuns(logical_, 5, {}, 5);
  CheckRuns(gpt4k_, 1, {}, 1);
}

TEST_F(DiskCommandTest, PartitionByNumber) {
  CheckRuns(mbr_, 2, {"--partition", "2"}, 2);
  CheckRuns(logical_, 5, {"--partition", "5"}, 5);
  CheckRuns(gpt_, 1, {"--partition", "1"}, 1);
  CheckRuns(gpt_, 2, {"--partition", "2"}, 2);
}

TEST_F(DiskCommandTest, OffsetInEachOfItsForms) {
  // An offset names no partition, so the document's partition is expected to be null even though a
  // partition begins at that byte.
  CheckRuns(mbr_, 2, {"--offset", std::to_string(OffsetOf(mbr_, 2))}, nullptr);
  CheckRuns(logical_, 5, {"--offset", std::to_string(OffsetOf(logical_, 5) / 512) + "s"}, nullptr);
  // The suffixes scale the number: s by 512, K by 1024, M by 1048576. Here 18432 sectors become
  // 9216K; 1M on the 4096-byte disk is its sector 256.
  CheckRuns(gpt_, 2, {"--offset", std::to_string(OffsetOf(gpt_, 2) / 1024) + "K"}, nullptr);
  CheckRuns(gpt4k_, 1, {"--offset", "1M"}, nullptr);
}

TEST_F(DiskCommandTest, TheLibraryBoundToAPartitionGivesTheBareRuns) {
  for (const auto& [disk, partition] : {std::pair{&gpt_, 2u}, std::pair{&gpt4k_, 1u}}) {
    const BareVolume& bare = *disk->volumes.at(partition);
    const SfdiskPartition& p = disk->partitions.at(partition);
    ASSERT_GE(bare.populated.tree.size(), 4u);
    // The range is given as a start and a length in bytes. The letter is bound before the library
    // is initialized for it, and the two are undone in the opposite order at the end of the round,
    // because the next disk uses the same letter.
    ASSERT_EQ(BindDriveLetterRange('Q', disk->path.c_str(), p.start * 512, p.sectors * 512), 1);
    ASSERT_EQ(InitializeGetFATFileExtents('Q'), 1);
    for (const MtoolsEntry& entry : bare.populated.tree) {
      SCOPED_TRACE(entry.longPath);
      const std::vector<MtoolsRun>& runs = bare.runs.at(entry.longPath);
      FILE_LIST_HEADER* list = nullptr;
      std::uint32_t first = 0;
      const std::string path = "Q:" + entry.shortPath;
      ASSERT_EQ(GetFATFileExtents(path.c_str(), &list, &first), 1);
      std::vector<ListRun> expected;
      for (const MtoolsRun& r : runs) {
        expected.emplace_back(r.start, r.count);
      }
      // An empty file must succeed as well, but its list is not looked at; it goes to FreeMemory
      // like the others.
      if (!expected.empty()) {
        EXPECT_EQ(Runs(list), expected);
      }
      FreeMemory(list);
    }
    ExitGetFATFileExtents();
    BindDriveLetter('Q', nullptr);
  }
}

TEST_F(DiskCommandTest, ReportAndMapThroughAPartitionSayWhatTheBareVolumeSays) {
  const std::string bare = fat32_->populated.image->path();
  const ToolResult onBare = RunTool({"report", "--json", bare});
  const ToolResult onDisk = RunTool({"report", "--json", "--partition", "2", gpt_.path});
  ASSERT_EQ(onBare.status, 0) << onBare.err;
  ASSERT_EQ(onDisk.status, 0) << onDisk.err;
  EXPECT_EQ(SchemaFaults(onDisk.out, "report_document"), "");
  json a = json::parse(onBare.out);
  json b = json::parse(onDisk.out);
  EXPECT_EQ(a["partition"], nullptr);
  EXPECT_EQ(a["offset"], 0);
  EXPECT_EQ(b["partition"], 2);
  EXPECT_EQ(b["offset"], OffsetOf(gpt_, 2));
  // Where the bytes end is a byte offset into VOLUME, as every offset is.
  for (const char* end : {"image_end", "volume_end"}) {
    EXPECT_EQ(b["health"][end].get<std::uint64_t>(),
              a["health"][end].get<std::uint64_t>() + OffsetOf(gpt_, 2))
        << end;
    // Once the shift by the partition's offset is checked, the bare value is put in, so that the
    // whole documents can be compared below with nothing else left out but volume, partition and
    // offset.
    b["health"][end] = a["health"][end];
  }
  for (json* doc : {&a, &b}) {
    doc->erase("volume");
    doc->erase("partition");
    doc->erase("offset");
  }
  EXPECT_EQ(a, b);

  const ToolResult text = RunTool({"report", "--partition", "2", gpt_.path});
  EXPECT_NE(text.out.find("Lies at      partition 2, bytes " + std::to_string(OffsetOf(gpt_, 2)) +
                          " to "),
            std::string::npos)
      << text.out;

  const std::string svgBare = bare + ".svg";
  const std::string svgDisk = gpt_.path + ".svg";
  ASSERT_EQ(RunTool({"map", bare, svgBare}).status, 0);
  ASSERT_EQ(RunTool({"map", "--partition", "2", gpt_.path, svgDisk}).status, 0);
  std::string mapBare = ReadFile(svgBare);
  std::string mapDisk = ReadFile(svgDisk);
  const std::string titleBare = "Cluster map of " + bare;
  const std::string titleDisk = "Cluster map of " + gpt_.path + ", partition 2";
  ASSERT_NE(mapDisk.find(titleDisk), std::string::npos);
  // Every occurrence of the title is replaced, as the image's path is the one thing in which the
  // two maps may differ. The loop ends because the replacement does not contain the title.
  while (mapBare.find(titleBare) != std::string::npos) {
    mapBare.replace(mapBare.find(titleBare), titleBare.size(), "TITLE");
  }
  while (mapDisk.find(titleDisk) != std::string::npos) {
    mapDisk.replace(mapDisk.find(titleDisk), titleDisk.size(), "TITLE");
  }
  EXPECT_EQ(mapBare, mapDisk);
  (void)std::remove(svgBare.c_str());
  (void)std::remove(svgDisk.c_str());
}

TEST_F(DiskCommandTest, TwoFatPartitionsAreListedAndNoneIsOpened) {
  const ToolResult result = RunTool({"report", gpt_.path});
  EXPECT_EQ(result.status, 2);
  // Standard output stays empty, so a script reading it cannot mistake the list of partitions for
  // a report; the list goes to standard error.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("fatextents: " + gpt_.path +
                            ": a disk with a GPT partition table and 2 FAT partitions "
                            "(1, 2); choose one with --partition N:\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("FAT16  EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 Microsoft basic data"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("FAT32  EBD0A0A2"), std::string::npos) << result.err;
}

TEST_F(DiskCommandTest, PartitionsListsWhatSfdiskWrote) {
  const std::map<std::string, std::string> holds = {
      {"mbr 1", "unknown"}, {"mbr 2", "FAT16"}, {"logical 1", "unknown"}, {"logical 5", "FAT32"},
      {"gpt 1", "FAT16"},   {"gpt 2", "FAT32"}, {"gpt4k 1", "FAT16"}};
  for (const auto& [name, disk, table] :
       {std::tuple{"mbr", &mbr_, "MBR"}, std::tuple{"logical", &logical_, "MBR"},
        std::tuple{"gpt", &gpt_, "GPT"}, std::tuple{"gpt4k", &gpt4k_, "GPT"}}) {
    SCOPED_TRACE(name);
    const ToolResult result = RunTool({"partitions", "--json", disk->path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(SchemaFaults(result.out, "partitions_document"), "");
    const json doc = json::parse(result.out);
    EXPECT_EQ(doc["table"], table);
    EXPECT_EQ(doc["sector_bytes"], disk->sectorBytes);
    ASSERT_EQ(doc["partitions"].size(), disk->partitions.size());
    for (const json& p : doc["partitions"]) {
      const unsigned number = p["number"];
      const SfdiskPartition& expected = disk->partitions.at(number);
      // sfdisk counts in 512-byte sectors here.
      EXPECT_EQ(p["offset"], expected.start * 512) << number;
      EXPECT_EQ(p["length"], expected.sectors * 512) << number;
      std::string type = p["type"];
      // MBR types come as two hex digits after 0x, while sfdisk writes them without a leading
      // zero: "0x0e" becomes "e" and "0x83" becomes "83". A GPT type is a GUID without the prefix
      // and is compared as it is.
      if (type.rfind("0x", 0) == 0) {
        type = type.substr(type[2] == '0' ? 3 : 2);
      }
      EXPECT_EQ(type, expected.type) << number;
      // The extended partition of the logical disk is a container and has no entry in holds, where
      // at() would throw.
      if (!p["extended"].get<bool>()) {
        EXPECT_EQ(p["holds"], holds.at(std::string(name) + " " + std::to_string(number)));
      }
    }
  }
  // A bare volume has no table; it says what the whole of it is.
  const ToolResult bare = RunTool({"partitions", fat32_->populated.image->path()});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, fat32_->populated.image->path() +
                          ": no partition table; the whole of it is a bare FAT32 volume\n");
  // mmls reads the 4096-byte GPT where this command says it is.
  std::string mmls;
  ASSERT_TRUE(RunProgram({"mmls", "-b", "4096", gpt4k_.path}, &mmls)) << mmls;
  EXPECT_NE(mmls.find("0000000256   0000006399   0000006144"), std::string::npos) << mmls;
  const ToolResult text = RunTool({"partitions", gpt4k_.path});
  EXPECT_NE(text.out.find("GPT, 4096-byte sectors"), std::string::npos) << text.out;
  // The start and length are in the disk's own 4096-byte sectors, then in bytes: 256 * 4096 =
  // 1048576 and 6144 * 4096 = 25165824.
  EXPECT_NE(text.out.find("  1           256     6144      1048576     25165824  FAT16  EBD0A0A2"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace fatextents::testing
