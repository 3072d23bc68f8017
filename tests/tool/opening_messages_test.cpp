// What the commands say of a VOLUME they cannot open, each kind in words of
// its own that name the input, exit status 2: what is no image file or disk
// (a directory, a FIFO, a socket, a character device, an empty or a too
// short file), what holds no FAT volume (exFAT, NTFS, an unknown or a
// damaged boot sector), a disk whose partition cannot be
// chosen, and options that cannot be used. And the forms --offset takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "commands/volume_options.h"
#include "support/disk_image.h"
#include "support/mtools_image.h"
#include "support/partition_craft.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

// The stream is a temporary, so it is closed at the end of the statement and the bytes are in the
// file when the function returns. An existing file is replaced whole, which suits images made
// again for another case in the same directory.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// What a case opens, made in dir; returns its path.
using MakeInput = std::function<std::string(const std::string& dir)>;

// One row of the table below. The input is held as a function, not as a path, because the rows are
// built before the suite's shared image exists. The test body calls it once that image and its
// directory are there.
struct MessageCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and hold
  // letters, digits and underscores at most.
  const char* name;
  MakeInput make;
  std::vector<std::string> args;  // before the path; the path is put last ("report" and so on)
  const char* stderrHas;          // after "fatextents: PATH: " where it names the input
  // False where the fault lies in the options themselves: stderrHas is then looked for as it
  // stands, without the program name and path in front.
  bool namesInput = true;
};

// All cases share one FAT16 image and work in its directory. They must leave volume.img as it is:
// a case that needs a changed volume takes a copy of the bytes and writes it under a name of its
// own.
class OpeningMessagesTest : public ::testing::TestWithParam<MessageCase> {
 public:
  // Public so that the lambdas in the table, which are outside the class, can reach the protected
  // image. It dereferences fat16_, so it may be called from a case's make function but not while
  // the table is being built.
  static std::vector<std::uint8_t> Fat16Bytes() { return fat16_->Bytes(); }

 protected:
  static void SetUpTestSuite() {
    // 8192 KiB is 8388608 bytes, or 16384 sectors of 512. OffsetPastTheEnd depends on this size,
    // since 8M is exactly the first offset past the last byte, and so do the 16384-sector
    // partitions that MakeDiskWithTwoFat fills with copies.
    fat16_ = new MtoolsImage({.fatBits = 16, .sizeKiB = 8192});
    ASSERT_TRUE(fat16_->ok());
  }
  static void TearDownTestSuite() { delete fat16_; }
  static MtoolsImage* fat16_;
};

// Null until SetUpTestSuite runs.
MtoolsImage* OpeningMessagesTest::fat16_ = nullptr;

// Makes a fresh 8 MiB exFAT volume with mkfs.exfat. Like the other makers it returns a value, so
// it can only use EXPECT: gtest's ASSERT macros return from the function without one. After a
// failed step the path is still returned and the case goes on.
std::string MakeExFat(const std::string& dir) {
  const std::string path = dir + "/exfat.img";
  std::string output;
  // truncate(2) does not create a file, so an empty one is made first and then extended. 8 << 20
  // bytes are 16384 sectors, the length of the partition that MakeDiskWithExFat copies the volume
  // into.
  std::ofstream(path).flush();
  EXPECT_EQ(::truncate(path.c_str(), 8 << 20), 0);
  EXPECT_TRUE(RunProgram({"mkfs.exfat", path}, &output)) << output;
  return path;
}

// Holds just the jump, the name, the sector and cluster sizes and the closing signature, with
// zeros elsewhere. It is enough to be told as NTFS by name, and is not a volume that could be
// mounted.
std::vector<std::uint8_t> NtfsBootSector() {
  std::vector<std::uint8_t> sector(512, 0);
  // The sector size is little-endian: 0x00, 0x02 at offsets 11 and 12 is 0x0200, or 512.
  const std::uint8_t start[] = {
      0xEB, 0x52, 0x90, 'N', 'T',  'F',  'S',
      ' ',  ' ',  ' ',  ' ', 0x00, 0x02, 0x08};  // 512-byte sectors, 8 per cluster
  std::copy(std::begin(start), std::end(start), sector.begin());
  // The boot signature, in the last two bytes of the 512-byte sector.
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

// An MBR disk with an exFAT partition (1) and nothing else.
std::string MakeDiskWithExFat(const std::string& dir) {
  const std::string exfat = MakeExFat(dir);
  const std::string path = dir + "/exfat-disk.img";
  // The script gives start, length and type. The partition covers sectors 2048 to 18431 of the
  // disk's 20480, and the copy goes to its first byte, 2048 * 512 = 1048576. Type 7 is used for
  // exFAT and NTFS alike, so the table alone does not say which one is inside.
  EXPECT_EQ(MakeSfdiskDisk(path, 10 << 20, "label: dos\n2048,16384,7\n"), "");
  EXPECT_TRUE(CopyInto(exfat, path, 2048 * 512));
  return path;
}

// An exFAT volume whose boot checksums, main and backup, are both wrong:
// exFAT by its name, and readable by neither region.
std::string MakeDamagedExFat(const std::string& dir) {
  const std::string path = MakeExFat(dir);
  // Each boot region is 12 sectors long with its checksum sector last: 11 for the main region, 12
  // + 11 = 23 for the backup. Both have to be spoiled, or the volume could still be read through
  // the intact one.
  for (const int sector : {11, 23}) {
    // Opened for reading as well as writing, because an output stream opened for writing alone
    // would empty the file. The stream closes at the end of each round, before the path is
    // returned.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(sector * 512);
    f.write("\x01\x02\x03\x04", 4);
  }
  return path;
}

// An MBR disk with an NTFS partition (1) and nothing else.
std::string MakeDiskWithNtfs(const std::string& dir) {
  std::vector<std::uint8_t> bytes = NtfsBootSector();
  // Zeros pad the sector to 1 MiB. That is less than the 8 MiB partition, which does no harm as
  // the boot sector alone decides what is found.
  bytes.resize(1 << 20);
  WriteBytes(dir + "/ntfs-part.img", bytes);
  const std::string path = dir + "/ntfs-disk.img";
  EXPECT_EQ(MakeSfdiskDisk(path, 10 << 20, "label: dos\n2048,16384,7\n"), "");
  EXPECT_TRUE(CopyInto(dir + "/ntfs-part.img", path, 2048 * 512));
  return path;
}

// A GPT disk with two copies of the FAT16 volume.
std::string MakeDiskWithTwoFat(const std::string& dir, const std::string& fat16) {
  const std::string path = dir + "/two.img";
  // Sectors 2048 to 18431 and 18432 to 34815, each exactly as long as the FAT16 image. The disk
  // has 40960 sectors, so room is left at its end for the backup GPT.
  EXPECT_EQ(MakeSfdiskDisk(path, 20 << 20,
                           "label: gpt\n2048,16384,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                           "18432,16384,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"),
            "");
  EXPECT_TRUE(CopyInto(fat16, path, 2048 * 512));
  EXPECT_TRUE(CopyInto(fat16, path, 18432 * 512));
  return path;
}

// Makes the input, runs the tool on it and checks three things: status 2, nothing on standard
// output, and the expected words on standard error. Since standard output must be empty, a case
// with --json would not fit this table.
TEST_P(OpeningMessagesTest, SaysWhatItIsInWordsOfItsOwn) {
  const MessageCase& c = GetParam();
  const std::string dir = fat16_->directory();
  const std::string input = c.make(dir);
  std::vector<std::string> args = c.args;
  args.push_back(input);
  // These two commands take another operand after the volume. It is added here so that the refusal
  // tested is the one about the volume, not one about a missing operand.
  if (args.front() == "runs") {
    args.emplace_back("/x");
  } else if (args.front() == "map") {
    args.push_back(dir + "/map.svg");
  }
  const ToolResult result = RunTool(args);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string expected =
      c.namesInput ? "fatextents: " + input + ": " + c.stderrHas : std::string(c.stderrHas);
  // A search, not a comparison, so a row may give only the start of a longer message, as those
  // ending in a colon do.
  EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
}

// Gives the shared image itself, not a copy, for cases that only vary the options.
const MakeInput kFat16 = [](const std::string& dir) { return dir + "/volume.img"; };

INSTANTIATE_TEST_SUITE_P(
    Inputs, OpeningMessagesTest,
    ::testing::Values(
        MessageCase{"Directory",
                    [](const std::string& dir) { return dir; },
                    {"report"},
                    "is a directory, not an image file or a block device"},
        MessageCase{"EmptyFile",
                    [](const std::string& dir) {
                      std::ofstream(dir + "/empty.img").flush();
                      return dir + "/empty.img";
                    },
                    {"runs"},
                    "is an empty file"},
        MessageCase{"FileShorterThanABootSector",
                    [](const std::string& dir) {
                      // 100 bytes is the length the expected message repeats.
                      WriteBytes(dir + "/short.img", std::vector<std::uint8_t>(100, 0xEB));
                      return dir + "/short.img";
                    },
                    {"map"},
                    "is 100 bytes long, shorter than a boot sector (512 bytes)"},
        MessageCase{"FifoWithNoWriterDoesNotHang",
                    [](const std::string& dir) {
                      // Opening a FIFO for reading blocks until a writer comes, and here none
                      // does. A tool that opened it plainly would hang this case.
                      EXPECT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
                      return dir + "/fifo";
                    },
                    {"report"},
                    "is a FIFO (named pipe), not an image file or a block device"},
        MessageCase{"Socket",
                    [](const std::string& dir) {
                      const std::string path = dir + "/socket";
                      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                      sockaddr_un address{};
                      address.sun_family = AF_UNIX;
                      // The address was zeroed and one byte is held back, so the copied path stays
                      // null-terminated. The path has to fit in sun_path, which is short, or the
                      // socket would be bound under a cut name.
                      path.copy(address.sun_path, sizeof address.sun_path - 1);
                      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
                                0);
                      ::close(fd);
                      // Closing the descriptor does not remove the bound name, so the path still
                      // leads to a socket, now with no process behind it.
                      return path;
                    },
                    {"runs"},
                    "is a socket, not an image file or a block device"},
        MessageCase{"CharacterDevice",
                    [](const std::string&) { return std::string("/dev/zero"); },
                    {"partitions"},
                    "is a character device, not a disk"},
        MessageCase{"UnreadableExFatVolume",
                    MakeDamagedExFat,
                    {"report"},
                    "an exFAT volume that cannot be read: "},
        MessageCase{"NtfsVolume",
                    [](const std::string& dir) {
                      std::vector<std::uint8_t> bytes = NtfsBootSector();
                      bytes.resize(1 << 20);
                      WriteBytes(dir + "/ntfs.img", bytes);
                      return dir + "/ntfs.img";
                    },
                    {"runs"},
                    "an NTFS volume, not FAT16 or FAT32"},
        MessageCase{"UnknownBootSector",
                    [](const std::string& dir) {
                      // Long enough to pass the length check. Every byte is 0x6A, so the sector
                      // size field reads 0x6A6A, or 27242, which is the reason the message gives.
                      WriteBytes(dir + "/junk.img", std::vector<std::uint8_t>(4096, 'j'));
                      return dir + "/junk.img";
                    },
                    {"report"},
                    "not a FAT16/FAT32 volume: an unknown boot sector, with no usable FAT BPB "
                    "(BPB_BytsPerSec is not 512, 1024, 2048 or 4096), no exFAT or NTFS name and "
                    "no partition table"},
        MessageCase{"DamagedFatBootSector",
                    [](const std::string& dir) {
                      std::vector<std::uint8_t> bytes = OpeningMessagesTest::Fat16Bytes();
                      // Only this byte of the copy changes. The rest still looks like a FAT boot
                      // sector, so the volume is called damaged and not unknown.
                      bytes[13] = 3;  // BPB_SecPerClus
                      WriteBytes(dir + "/damaged.img", bytes);
                      return dir + "/damaged.img";
                    },
                    {"report"},
                    "not a FAT16/FAT32 volume: a damaged FAT boot sector (BPB_SecPerClus is not "
                    "a power of two)"},
        MessageCase{
            "DiskWithTwoFatPartitions",
            [](const std::string& dir) { return MakeDiskWithTwoFat(dir, dir + "/volume.img"); },
            {"runs"},
            "a disk with a GPT partition table and 2 FAT partitions (1, 2); "
            "choose one with --partition N:\n"},
        MessageCase{"DiskWithNoFatPartition",
                    MakeDiskWithNtfs,
                    {"report"},
                    "a disk with an MBR partition table and no FAT partition:\n"},
        MessageCase{"NtfsPartition",
                    MakeDiskWithNtfs,
                    {"report", "--partition", "1"},
                    "partition 1: an NTFS volume, not FAT16 or FAT32"},
        MessageCase{"NoSuchPartition",
                    MakeDiskWithExFat,
                    {"runs", "--partition", "3"},
                    "no partition 3 in its MBR partition table (partitions 1)"},
        MessageCase{"DamagedPartitionTable",
                    [](const std::string& dir) {
                      // The first entry covers sectors 2048 to 2048 + 4096 - 1 = 6143, the second
                      // 4096 to 8191. The second ends on the disk's last sector, so overlapping is
                      // the only fault. Partition 2 is asked for, yet the whole table is refused.
                      CraftedDisk disk(8192);
                      disk.SetMbrEntry(0, 0, 0x0E, 2048, 4096);
                      disk.SetMbrEntry(0, 1, 0x0E, 4096, 4096);
                      EXPECT_TRUE(disk.WriteTo(dir + "/overlap.img"));
                      return dir + "/overlap.img";
                    },
                    {"report", "--partition", "2"},
                    "a damaged MBR partition table: partitions 1 (sectors 2048 to 6143) and 2 "
                    "(sectors 4096 to 8191) overlap"},
        MessageCase{"BareVolumeHasNoPartitions",
                    kFat16,
                    {"map", "--partition", "1"},
                    "has no partition table to take --partition from: it is a bare FAT16 volume"},
        MessageCase{"OffsetPastTheEnd",
                    kFat16,
                    {"runs", "--offset", "8M"},
                    "offset 8388608 lies at or past its end (8388608 bytes)"},
        MessageCase{"OffsetOnNoVolume",
                    kFat16,
                    {"report", "--offset", "1s"},
                    "at byte 512: not a FAT16/FAT32 volume"},
        MessageCase{"OffsetNotAByteCount",
                    kFat16,
                    {"report", "--offset", "12X"},
                    "--offset: not a byte count",
                    false},
        MessageCase{"PartitionAndOffsetTogether",
                    kFat16,
                    {"report", "--partition", "1", "--offset", "0"},
                    "excludes",
                    false}),
    [](const ::testing::TestParamInfo<MessageCase>& param) {
      return std::string(param.param.name);
    });

// A FIFO (with no writer, and with one that holds it open with bytes in it)
// and a bound socket, given to every command: the same words from each, at
// once. Each run is under timeout(1), so that a command that blocks on one
// fails the case (status 124) instead of hanging the tests.
TEST(SpecialFilesTest, EveryCommandRefusesThemWithoutWaiting) {
  // Needed only for its directory; the volume in it is not opened.
  MtoolsImage scratch({.fatBits = 12, .sizeKiB = 64});
  ASSERT_TRUE(scratch.ok());
  const std::string dir = scratch.directory();
  const std::string lonely = dir + "/lonely.fifo";
  const std::string held = dir + "/held.fifo";
  const std::string socketPath = dir + "/bound.socket";
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  const int writer = ::open(held.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Read and write access lets the open succeed on Linux with no reader present, and leaves a
  // writer attached for the whole test. Close-on-exec keeps the descriptor out of the commands
  // being run.
  ASSERT_GE(writer, 0);
  const std::string bytes(100, '\xEB');
  // Fewer bytes than a boot sector, and the writer stays open, so a command that tried to read 512
  // would get 100 and then wait for more.
  ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), 100);
  const int bound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(bound, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Unlike the Socket case above, this one has a live listener while the commands run.
  ASSERT_EQ(::listen(bound, 1), 0);

  // The whole rest of the line with its newline, since the output is compared exactly below.
  const std::string fifoWords =
      ": is a FIFO (named pipe), not an image file or a block device: a volume is read at "
      "offsets of its own choosing, which a pipe cannot give\n";
  const std::string socketWords = ": is a socket, not an image file or a block device\n";
  struct Kind {
    std::string path;
    std::string words;
  };
  for (const Kind& kind :
       {Kind{lonely, fifoWords}, Kind{held, fifoWords}, Kind{socketPath, socketWords}}) {
    // Five command lines for each of three inputs, 15 runs in all. The first list names its type
    // because the element type cannot be deduced from bare braces.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"runs", kind.path, "/x"},
          {"report", kind.path},
          {"report", "--json", kind.path},
          {"map", kind.path, dir + "/map.svg"},
          {"partitions", kind.path}}) {
      std::vector<std::string> argv = {"timeout", "30", FATEXTENTS_TOOL};
      argv.insert(argv.end(), command.begin(), command.end());
      std::string output;  // stdout and stderr: the one line on stderr
      const int status = RunProgramStatus(argv, &output);
      SCOPED_TRACE(command.front() + " " + kind.path);
      // Both streams are in output, so a failure shows everything the command said.
      EXPECT_EQ(status, 2) << output;
      const std::string line = "fatextents: " + kind.path + kind.words;
      // The option stands before the path, so index 1 tells this form apart; each command has at
      // least two elements.
      if (command[1] == "--json") {
        // The error document on stdout comes first.
        EXPECT_TRUE(output.starts_with("{\n") && output.ends_with("}\n" + line)) << output;
      } else {
        EXPECT_EQ(output, line);
      }
    }
  }
  ::close(bound);
  ::close(writer);
}

// Entry 2 has two faults at once: 4096 + 8192 - 1 = 12287 lies past the last sector, 8191, and its
// start lies inside entry 1, which ends at 6143. Both must be reported on standard error while the
// table is still listed on standard output, and the status is 2.
TEST(PartitionsCommandTest, ListsADamagedTableAsReadAndNamesEachFault) {
  MtoolsImage scratch({.fatBits = 12, .sizeKiB = 64});
  ASSERT_TRUE(scratch.ok());
  const std::string path = scratch.directory() + "/damaged.img";
  CraftedDisk disk(8192);
  disk.SetMbrEntry(0, 0, 0x0E, 2048, 4096);
  disk.SetMbrEntry(0, 1, 0x83, 4096, 8192);
  ASSERT_TRUE(disk.WriteTo(path));
  const ToolResult result = RunTool({"partitions", path});
  EXPECT_EQ(result.status, 2);
  // The start and length as stored in the entry, not cut to the disk's size. The column spacing is
  // part of the match.
  EXPECT_NE(result.out.find("  2          4096     8192"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("fatextents: " + path +
                            ": partition 2 (sectors 4096 to 12287) runs past the end of the disk"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("fatextents: " + path + ": partitions 1 (sectors 2048 to 6143) and 2"),
            std::string::npos)
      << result.err;
}

// The value in bytes counts only when ok is true.
struct ByteCountCase {
  const char* text;
  bool ok;
  std::uint64_t bytes;
};

// The two large failures overflow at different points: 18446744073709551616 is already too big as
// digits, while 17179869184 fits and overflows only when multiplied by 2^30. The largest 64-bit
// value itself is accepted. K is taken in either case, but the sector suffix only as a small s, so
// 2048s gives 1048576 and 2048S fails.
TEST(OffsetTextTest, PlainCountsSuffixesAndSectors) {
  const ByteCountCase cases[] = {
      {"0", true, 0},
      {"1048576", true, 1048576},
      {"1K", true, 1024},
      {"1k", true, 1024},
      {"3M", true, 3u << 20},
      {"2G", true, std::uint64_t{2} << 30},
      {"2048s", true, 2048 * 512},
      {"18446744073709551615", true, 18446744073709551615u},
      {"18446744073709551616", false, 0},  // one past the largest
      {"17179869184G", false, 0},          // 2^64 bytes
      {"", false, 0},
      {"K", false, 0},
      {"s", false, 0},
      {"-1", false, 0},
      {"1.5M", false, 0},
      {"1 M", false, 0},
      {"1MB", false, 0},
      {"0x10", false, 0},
      {"2048S", false, 0},
  };
  for (const ByteCountCase& c : cases) {
    // A mark that no valid row yields. A parse that succeeds must overwrite it, and one that fails
    // must leave the caller's value untouched.
    std::uint64_t bytes = 7;
    EXPECT_EQ(tool::ParseByteCount(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    } else {
      EXPECT_EQ(bytes, 7u) << c.text;
    }
  }
}

}  // namespace
}  // namespace fatextents::testing
