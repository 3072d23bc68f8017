// `runs` asked for the root directory alone ("/", "C:\", "C:"): on FAT32 the
// root's chain from BPB_RootClus, checked against `mshowfat -i IMG ::`; on
// FAT16 the region of its own that holds the root, its sectors worked out
// here from the boot sector and its first entry (the volume label) read back
// at the byte offset shown. Both bare and inside a partition, where every
// offset is one into the disk.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/disk_image.h"
#include "support/mtools_image.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

constexpr std::uint64_t kPartitionStart = 2048 * 512;

// The 32 bytes at offset of a file.
std::string EntryAt(const std::string& path, std::uint64_t offset) {
  return ReadFile(path).substr(offset, 32);
}

// Where the volume is asked for: the arguments that name it, the offset of
// the volume in the file they name, and that file.
struct Where {
  std::vector<std::string> args;
  std::uint64_t offset;
  std::string file;
};

// A disk with an MBR whose one partition, from sector 2048, holds image.
std::string DiskHolding(const MtoolsImage& image) {
  const std::string disk = image.path() + ".disk";
  const std::uint64_t sectors = (ReadFile(image.path()).size() + 511) / 512;
  EXPECT_EQ(MakeSfdiskDisk(disk, kPartitionStart + sectors * 512 + (1 << 20),
                           "label: dos\n2048," + std::to_string(sectors) + ",c\n"),
            "");
  EXPECT_TRUE(CopyInto(image.path(), disk, kPartitionStart));
  return disk;
}

TEST(RootDirectoryTest, Fat32RootIsItsChainFromBpbRootClus) {
  MtoolsImage image({.fatBits = 32, .sizeKiB = 34 * 1024});
  ASSERT_TRUE(image.ok()) << image.error();
  // Enough long names that the root outgrows its first cluster after a file
  // took the next one: a root of two runs.
  ASSERT_TRUE(image.Write("/First file.bin", std::string(3000, 'x')));
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(image.Write("/A rather long file name number " + std::to_string(i) + ".txt", "y"));
  }
  std::vector<MtoolsRun> runs;
  ASSERT_TRUE(image.ShowFat("", &runs)) << image.error();  // "::" alone: the root
  ASSERT_GE(runs.size(), 2u);
  const ImageLayout layout = ReadLayout(image.Bytes());
  ASSERT_EQ(runs[0].start, layout.rootCluster);

  const std::string disk = DiskHolding(image);
  for (const Where& where : {Where{{image.path()}, 0, image.path()},
                             Where{{"--partition", "1", disk}, kPartitionStart, disk}}) {
    std::vector<std::string> args = {"runs", "--json"};
    args.insert(args.end(), where.args.begin(), where.args.end());
    for (const char* root : {"/", "C:\\", "C:", "c:/"}) {
      args.emplace_back(root);
    }
    const ToolResult result = RunTool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const json doc = json::parse(result.out);
    ASSERT_EQ(doc["files"].size(), 4u);
    for (const json& file : doc["files"]) {
      SCOPED_TRACE(file["path"].get<std::string>());
      EXPECT_EQ(file["short_path"], "C:\\");
      EXPECT_EQ(file["first_cluster"], layout.rootCluster);
      ASSERT_EQ(file["extents"].size(), runs.size());
      for (std::size_t r = 0; r < runs.size(); ++r) {
        EXPECT_EQ(file["extents"][r][0], runs[r].start);
        EXPECT_EQ(file["extents"][r][1], runs[r].count);
        EXPECT_EQ(file["byte_ranges"][r][0], where.offset + layout.ClusterOffset(runs[r].start));
      }
      EXPECT_FALSE(file.contains("root_region"));
      // The root's first entry is the label mkfs.fat wrote.
      EXPECT_EQ(EntryAt(where.file, file["byte_ranges"][0][0]).substr(0, 12), "TESTVOL    \x08");
    }
  }
}

TEST(RootDirectoryTest, Fat16RootIsARegionOfItsOwnInTextAndJson) {
  MtoolsImage image({.fatBits = 16, .sizeKiB = 8192, .rootEntries = 64});
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.Write("/a.txt", "a"));
  const ImageLayout layout = ReadLayout(image.Bytes());
  const std::uint32_t first = layout.reservedSectors + layout.numFats * layout.sectorsPerFat;
  const std::uint32_t sectors = 64 * 32 / layout.bytesPerSector;
  ASSERT_EQ(first + sectors, layout.firstDataSector);
  const std::string disk = DiskHolding(image);
  for (const Where& where : {Where{{image.path()}, 0, image.path()},
                             Where{{"--partition", "1", disk}, kPartitionStart, disk},
                             Where{{"--offset", "2048s", disk}, kPartitionStart, disk}}) {
    const std::uint64_t offset = where.offset + std::uint64_t{first} * layout.bytesPerSector;
    const std::uint64_t length = std::uint64_t{sectors} * layout.bytesPerSector;
    std::vector<std::string> args = {"runs"};
    args.insert(args.end(), where.args.begin(), where.args.end());
    args.insert(args.end(), {"/", "C:\\", "/a.txt"});
    const ToolResult text = RunTool(args);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const std::string region = "  short path     C:\\\n  root region    sectors " +
                               std::to_string(first) + "-" + std::to_string(first + sectors - 1) +
                               " (" + std::to_string(sectors) + ")  bytes offset " +
                               std::to_string(offset) + " length " + std::to_string(length) +
                               "\n  the FAT16 root directory lies in a region of its own, before "
                               "the data clusters: it has no clusters\n";
    EXPECT_EQ(text.out.find("/\n" + region), 0u) << text.out;
    // C:\ names the same root: the path shown is the one the volume gives.
    EXPECT_NE(text.out.find("/\n" + region, 1), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("/a.txt\n  short path     C:\\A.TXT\n  size           1 byte\n"
                            "  first cluster  2"),
              std::string::npos)
        << text.out;

    args.insert(args.begin() + 1, "--json");
    const ToolResult result = RunTool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const json doc = json::parse(result.out);
    ASSERT_EQ(doc["files"].size(), 3u);
    const json& root = doc["files"][0];
    EXPECT_EQ(root["path"], "/");
    EXPECT_EQ(root["first_cluster"], 0u);
    EXPECT_TRUE(root["extents"].empty());
    EXPECT_TRUE(root["byte_ranges"].empty());
    EXPECT_EQ(root["root_region"], (json{{"first_sector", first},
                                         {"sectors", sectors},
                                         {"offset", offset},
                                         {"length", length}}));
    EXPECT_EQ(doc["files"][1]["root_region"], root["root_region"]);
    EXPECT_FALSE(doc["files"][2].contains("root_region"));
    EXPECT_EQ(EntryAt(where.file, offset).substr(0, 12), "TESTVOL    \x08");
  }
}

}  // namespace
}  // namespace fatextents::testing
