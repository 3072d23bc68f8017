// What the commands say of an input that is no FAT volume and no partition
// table but something else that its magic bytes name: compressed data (made
// by gzip, xz, zstd and bzip2 from a real FAT16 image, as the demo's volume
// is shipped), ext2/3/4 (made by mkfs), ISO 9660, the disk images of
// virtual machines, a LUKS volume, all zeros; each with exit status 2, from
// each command, and from a partition that holds one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "support/disk_image.h"
#include "support/mtools_image.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// bytes at offset, in a file of size zeros otherwise.
std::string Magic(std::size_t size, std::size_t offset, const std::string& bytes) {
  std::string file(size, '\0');
  file.replace(offset, bytes.size(), bytes);
  return file;
}

bool HaveProgram(const std::string& name) {
  std::string output;
  return RunProgram({"sh", "-c", "command -v " + name}, &output);
}

// Makes a case's input in dir from the FAT16 image at fat16; returns its
// path, or empty (after setting *missing) when a program it needs is not
// installed.
using MakeInput = std::function<std::string(const std::string& dir, const std::string& fat16,
                                            std::string* missing)>;

MakeInput Crafted(const char* name, const std::string& bytes) {
  return [name, bytes](const std::string& dir, const std::string&, std::string*) {
    std::string path = dir + "/" + name;
    WriteBytes(path, bytes);
    return path;
  };
}

// The FAT16 image through a compressor that writes to standard output.
MakeInput Compressed(const char* program, const char* flag, const char* suffix) {
  return [=](const std::string& dir, const std::string& fat16, std::string* missing) {
    if (!HaveProgram(program)) {
      *missing = program;
      return std::string();
    }
    std::string path = dir + "/volume.img" + suffix;
    std::string output;
    EXPECT_TRUE(RunProgram(
        {"sh", "-c", std::string(program) + " " + flag + " < '" + fat16 + "' > '" + path + "'"},
        &output))
        << output;
    return path;
  };
}

MakeInput MadeByMkfs(const char* program) {
  return [=](const std::string& dir, const std::string&, std::string* missing) {
    if (!HaveProgram(program)) {
      *missing = program;
      return std::string();
    }
    std::string path = dir + "/" + program + ".img";
    std::ofstream(path).flush();
    EXPECT_EQ(::truncate(path.c_str(), 8 << 20), 0);
    std::string output;
    EXPECT_TRUE(RunProgram({program, "-q", "-F", path}, &output)) << output;
    return path;
  };
}

// A fixed-size VHD: a disk of zeros, then the footer: "conectix", and the
// disk type 2 (fixed) at byte 60, big-endian.
std::string FixedVhd() {
  std::string file(1 << 20, '\0');
  std::string footer = Magic(512, 0, "conectix");
  footer[63] = 2;
  return file + footer;
}

// A VMDK descriptor as the text starts; longer than a sector, as a
// descriptor with its extents and its disk database is.
std::string VmdkDescriptor() {
  std::string text =
      "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
      "createType=\"monolithicFlat\"\n\n# Extent description\nRW 16384 FLAT \"disk-flat.vmdk\" "
      "0\n\n# The Disk Data Base\n#DDB\n\n";
  while (text.size() < 1024) {
    text += "ddb.comment = \"padding\"\n";
  }
  return text;
}

struct ContentCase {
  const char* name;
  MakeInput make;
  std::vector<std::string> args;  // before the input; runs and map get theirs after it
  const char* says;               // after "fatextents: PATH: "
};

class ContentMessagesTest : public ::testing::TestWithParam<ContentCase> {
 protected:
  static void SetUpTestSuite() {
    fat16_ = new MtoolsImage({.fatBits = 16, .sizeKiB = 8192});
    ASSERT_TRUE(fat16_->ok());
    // Bytes that do not compress, so that each compressed image is longer
    // than a sector, as a real one is.
    std::string noise(4096, '\0');
    std::uint32_t x = 2463534242u;
    for (char& ch : noise) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      ch = static_cast<char>(x);
    }
    ASSERT_TRUE(fat16_->Write("/HELLO.TXT", "hello") && fat16_->Write("/NOISE.BIN", noise));
  }
  static void TearDownTestSuite() { delete fat16_; }
  static MtoolsImage* fat16_;
};

MtoolsImage* ContentMessagesTest::fat16_ = nullptr;

TEST_P(ContentMessagesTest, NamesWhatTheInputIs) {
  const ContentCase& c = GetParam();
  std::string missing;
  const std::string input = c.make(fat16_->directory(), fat16_->path(), &missing);
  if (!missing.empty()) {
    GTEST_SKIP() << missing << " is not installed";
  }
  std::vector<std::string> args = c.args;
  args.push_back(input);
  if (args.front() == "runs") {
    args.emplace_back("/HELLO.TXT");
  } else if (args.front() == "map") {
    args.push_back(fat16_->directory() + "/map.svg");
  }
  const ToolResult result = RunTool(args);
  EXPECT_EQ(result.status, 2) << result.err;
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  if (!json) {
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(result.err, "fatextents: " + input + ": " + c.says + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ContentMessagesTest,
    ::testing::Values(
        ContentCase{"Gzip",
                    Compressed("gzip", "-c", ".gz"),
                    {"report"},
                    "not a FAT16/FAT32 volume: gzip-compressed data: decompress it first "
                    "(gzip -dk FILE.gz writes FILE beside it) and open that"},
        ContentCase{"GzipToFiles",
                    Compressed("gzip", "-c", ".gz"),
                    {"files", "--json"},
                    "not a FAT16/FAT32 volume: gzip-compressed data: decompress it first "
                    "(gzip -dk FILE.gz writes FILE beside it) and open that"},
        ContentCase{"Xz",
                    Compressed("xz", "-c", ".xz"),
                    {"runs"},
                    "not a FAT16/FAT32 volume: xz-compressed data: decompress it first (xz -dk "
                    "FILE.xz writes FILE beside it) and open that"},
        ContentCase{"Zstd",
                    Compressed("zstd", "-q -c", ".zst"),
                    {"map"},
                    "not a FAT16/FAT32 volume: zstd-compressed data: decompress it first (zstd "
                    "-d FILE.zst writes FILE beside it) and open that"},
        ContentCase{"Bzip2",
                    Compressed("bzip2", "-c", ".bz2"),
                    {"report"},
                    "not a FAT16/FAT32 volume: bzip2-compressed data: decompress it first "
                    "(bzip2 -dk FILE.bz2 writes FILE beside it) and open that"},
        ContentCase{"Ext2",
                    MadeByMkfs("mkfs.ext2"),
                    {"report"},
                    "not a FAT16/FAT32 volume: an ext2 file system"},
        ContentCase{"Ext3",
                    MadeByMkfs("mkfs.ext3"),
                    {"files"},
                    "not a FAT16/FAT32 volume: an ext3 file system"},
        ContentCase{"Ext4",
                    MadeByMkfs("mkfs.ext4"),
                    {"runs"},
                    "not a FAT16/FAT32 volume: an ext4 file system"},
        ContentCase{"Iso9660",
                    Crafted("cd.iso", Magic(40960, 32768,
                                            "\x01"
                                            "CD001\x01")),
                    {"report"},
                    "not a FAT16/FAT32 volume: an ISO 9660 file system (a CD or DVD image)"},
        ContentCase{"Qcow2",
                    Crafted("disk.qcow2", Magic(4096, 0, std::string("QFI\xFB\0\0\0\3", 8))),
                    {"report"},
                    "not a FAT16/FAT32 volume: a qcow2 disk image: convert it to a raw image "
                    "first (qemu-img convert -O raw FILE FILE.img) and open that"},
        ContentCase{"DynamicVhd",
                    Crafted("disk.vhd", Magic(4096, 0, "conectix")),
                    {"map"},
                    "not a FAT16/FAT32 volume: a dynamic VHD disk image: convert it to a raw "
                    "image first (qemu-img convert -O raw FILE FILE.img) and open that"},
        ContentCase{"FixedVhdOfNoVolume",
                    Crafted("fixed.vhd", FixedVhd()),
                    {"report"},
                    "not a FAT16/FAT32 volume: a fixed-size VHD disk image, whose disk (all but "
                    "its last 512 bytes) holds no FAT16/FAT32 volume and no partition table"},
        ContentCase{"Vhdx",
                    Crafted("disk.vhdx", Magic(8192, 0, "vhdxfile")),
                    {"runs"},
                    "not a FAT16/FAT32 volume: a VHDX disk image: convert it to a raw image "
                    "first (qemu-img convert -O raw FILE FILE.img) and open that"},
        ContentCase{"VmdkSparseExtent",
                    Crafted("disk.vmdk", Magic(4096, 0, std::string("KDMV\1\0\0\0", 8))),
                    {"report"},
                    "not a FAT16/FAT32 volume: a VMDK disk image (a sparse extent): convert it to "
                    "a raw image first (qemu-img convert -O raw FILE FILE.img) and open that"},
        ContentCase{"VmdkDescriptor",
                    Crafted("desc.vmdk", VmdkDescriptor()),
                    {"report"},
                    "not a FAT16/FAT32 volume: a VMDK descriptor, the text that names the files "
                    "that hold the disk: open the disk converted to a raw image (qemu-img "
                    "convert -O raw FILE FILE.img)"},
        ContentCase{"Luks",
                    Crafted("secret.img", Magic(16384, 0, std::string("LUKS\xBA\xBE\0\2", 8))),
                    {"report"},
                    "not a FAT16/FAT32 volume: a LUKS-encrypted volume: open it first "
                    "(cryptsetup open --readonly FILE NAME) and give /dev/mapper/NAME"},
        ContentCase{"ZerosPastWhatIsLookedAt",
                    Crafted("blank.img", std::string(1 << 20, '\0')),
                    {"report"},
                    "not a FAT16/FAT32 volume: all zeros in its first 65536 bytes (a blank or "
                    "wiped image: no boot sector and no partition table)"},
        ContentCase{"ZerosAllOfIt",
                    Crafted("small.img", std::string(4096, '\0')),
                    {"files"},
                    "not a FAT16/FAT32 volume: all zeros, all 4096 bytes of it (a blank or wiped "
                    "image: no boot sector and no partition table)"},
        ContentCase{"GzipShorterThanASector",
                    Crafted("tiny.gz", Magic(20, 0, "\x1F\x8B\x08")),
                    {"report"},
                    "is 20 bytes long, shorter than a boot sector (512 bytes): gzip-compressed "
                    "data: decompress it first (gzip -dk FILE.gz writes FILE beside it) and open "
                    "that"},
        ContentCase{"PartitionOptionOnCompressedData",
                    Compressed("gzip", "-c", ".gz"),
                    {"report", "--partition", "1"},
                    "has no partition table to take --partition from: not a FAT16/FAT32 volume: "
                    "gzip-compressed data: decompress it first (gzip -dk FILE.gz writes FILE "
                    "beside it) and open that"},
        ContentCase{"Ext4Partition",
                    [](const std::string& dir, const std::string& fat16, std::string* missing) {
                      std::string ext4 = MadeByMkfs("mkfs.ext4")(dir, fat16, missing);
                      if (ext4.empty()) {
                        return ext4;
                      }
                      std::string path = dir + "/linux-disk.img";
                      EXPECT_EQ(MakeSfdiskDisk(path, 10 << 20, "label: dos\n2048,16384,83\n"), "");
                      EXPECT_TRUE(CopyInto(ext4, path, std::uint64_t{2048} * 512));
                      return path;
                    },
                    {"report", "--partition", "1"},
                    "partition 1: not a FAT16/FAT32 volume: an ext4 file system"}),
    [](const ::testing::TestParamInfo<ContentCase>& param) {
      return std::string(param.param.name);
    });

// `partitions` says what a disk without a table holds in the same words.
TEST(PartitionsOfOtherContentTest, SaysWhatTheWholeOfItIs) {
  MtoolsImage scratch({.fatBits = 12, .sizeKiB = 64});
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.directory() + "/disk.qcow2";
  WriteBytes(path, Magic(4096, 0, std::string("QFI\xFB\0\0\0\3", 8)));
  const ToolResult result = RunTool({"partitions", path});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, path +
                            ": no partition table; the whole of it is a qcow2 disk image: convert "
                            "it to a raw image first (qemu-img convert -O raw FILE FILE.img) and "
                            "open that\n");
}

}  // namespace
}  // namespace fatextents::testing
