// Where `map` writes: never onto the volume (the same file by any name, the
// same block device, a partition of the disk given or the disk of the
// partition given, told from a sysfs tree laid out as the kernel lays it
// out), to standard output with "-", and otherwise through a file beside
// OUT that replaces it whole, so that a failed run leaves OUT as it was and
// no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/onto_volume.h"
#include "tool/tool_fixture.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

namespace fs = std::filesystem;

struct stat BlockDevice(unsigned majorNumber, unsigned minorNumber) {
  struct stat st {};
  st.st_mode = S_IFBLK | 0660;
  st.st_rdev = makedev(majorNumber, minorNumber);
  st.st_dev = makedev(0, 5);  // devtmpfs
  st.st_ino = 100 + minorNumber + 1000 * majorNumber;
  return st;
}

// The same device through a node of its own (a udev link, a mknod).
struct stat AnotherNode(struct stat st) {
  st.st_ino += 1;
  return st;
}

struct stat RegularFile(dev_t device, ino_t inode) {
  struct stat st {};
  st.st_mode = S_IFREG | 0644;
  st.st_dev = device;
  st.st_ino = inode;
  return st;
}

// A sysfs tree as the kernel has it for two disks, sda (8:0) with
// partitions sda1 (8:1) and sda2 (8:2), and nvme0n1 (259:0) with nvme0n1p1
// (259:1): dev/block/MAJ:MIN links into devices/..., where a partition's
// directory lies inside its disk's and holds a "partition" file.
class FakeSysfs {
 public:
  FakeSysfs() : root_(::testing::TempDir() + "sysfs-" + std::to_string(::getpid())) {
    fs::remove_all(root_);
    Disk("devices/pci0000:00/ata1/block/sda", "8:0", {{"sda1", "8:1"}, {"sda2", "8:2"}});
    Disk("devices/pci0000:00/nvme/nvme0/nvme0n1", "259:0", {{"nvme0n1p1", "259:1"}});
  }
  ~FakeSysfs() { fs::remove_all(root_); }
  const std::string& root() const { return root_; }

 private:
  void Disk(const std::string& path, const std::string& dev,
            const std::vector<std::pair<std::string, std::string>>& partitions) {
    fs::create_directories(root_ + "/" + path);
    fs::create_directories(root_ + "/dev/block");
    std::ofstream(root_ + "/" + path + "/dev") << dev << "\n";
    fs::create_directory_symlink("../../" + path, root_ + "/dev/block/" + dev);
    int number = 1;
    for (const auto& [name, partitionDev] : partitions) {
      const std::string part = path + "/" + name;
      fs::create_directories(root_ + "/" + part);
      std::ofstream(root_ + "/" + part + "/dev") << partitionDev << "\n";
      std::ofstream(root_ + "/" + part + "/partition") << number++ << "\n";
      fs::create_directory_symlink("../../" + part, root_ + "/dev/block/" + partitionDev);
    }
  }

  std::string root_;
};

TEST(OntoVolumeTest, WholeDiskOfAPartitionComesFromSysfs) {
  const FakeSysfs sys;
  EXPECT_EQ(tool::WholeDiskOf(makedev(8, 1), sys.root()), makedev(8, 0));
  EXPECT_EQ(tool::WholeDiskOf(makedev(8, 2), sys.root()), makedev(8, 0));
  EXPECT_EQ(tool::WholeDiskOf(makedev(259, 1), sys.root()), makedev(259, 0));
  EXPECT_EQ(tool::WholeDiskOf(makedev(8, 0), sys.root()), makedev(8, 0)) << "a disk is its own";
  EXPECT_EQ(tool::WholeDiskOf(makedev(7, 3), sys.root()), makedev(7, 3)) << "unknown to sysfs";
}

TEST(OntoVolumeTest, OutputThatLandsOnTheVolumeIsTold) {
  const FakeSysfs sys;
  const dev_t rootFs = makedev(8, 2);  // the file system the image files are on
  struct Case {
    const char* what;
    struct stat volume;
    struct stat out;
    const char* onto;
  } cases[] = {
      {"the same file by another name", RegularFile(rootFs, 12), RegularFile(rootFs, 12),
       "is the same file as"},
      {"another file", RegularFile(rootFs, 12), RegularFile(rootFs, 13), ""},
      {"same inode number on another file system", RegularFile(rootFs, 12),
       RegularFile(makedev(0, 44), 12), ""},
      {"the same device node", BlockDevice(8, 1), BlockDevice(8, 1), "is the same file as"},
      {"the same block device by another node", BlockDevice(8, 1), AnotherNode(BlockDevice(8, 1)),
       "is the same device as"},
      {"a partition of the disk given", BlockDevice(8, 0), BlockDevice(8, 2), "is a partition of"},
      {"the disk of the partition given", BlockDevice(259, 1), BlockDevice(259, 0),
       "is the disk of"},
      {"another partition of the same disk", BlockDevice(8, 1), BlockDevice(8, 2), ""},
      {"another disk", BlockDevice(8, 0), BlockDevice(259, 0), ""},
      {"the device whose file system holds the image", RegularFile(rootFs, 12), BlockDevice(8, 2),
       "is the device that holds"},
      {"the disk of that device", RegularFile(rootFs, 12), BlockDevice(8, 0),
       "is the device that holds"},
      {"a device elsewhere", RegularFile(rootFs, 12), BlockDevice(259, 1), ""},
      {"an image file given, a regular file out", RegularFile(makedev(259, 1), 5),
       RegularFile(makedev(259, 1), 6), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool::OntoVolume(c.volume, c.out, sys.root()), c.onto) << c.what;
  }
}

// The result of a shell line, its status printed last by the shell.
struct ShellResult {
  int status = -1;
  std::string output;
};

ShellResult Shell(const std::string& script) {
  ShellResult result;
  (void)RunProgram({"bash", "-c", "{ " + script + "; } 2>&1\necho \"status=$?\""}, &result.output);
  const std::size_t at = result.output.rfind("status=");
  if (at != std::string::npos) {
    result.status = std::stoi(result.output.substr(at + 7));
    result.output.erase(at);
  }
  return result;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char ch : text) {
    quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  }
  return quoted + "'";
}

class MapOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = MakePopulatedImage(16);
    ASSERT_TRUE(fixture_.error.empty()) << fixture_.error;
    image_ = fixture_.image->path();
    before_ = ReadFile(image_);
    dir_ = fixture_.image->directory() + "/out";
    fs::create_directories(dir_);
  }
  // The files in the output directory.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Tool() const { return Quoted(FATEXTENTS_TOOL); }

  PopulatedImage fixture_;
  std::string image_;
  std::string before_;
  std::string dir_;
};

TEST_F(MapOutputTest, OutputThatIsTheVolumeIsRefusedAndTheVolumeKept) {
  const std::string link = dir_ + "/hard.img";
  const std::string symlink = dir_ + "/sym.img";
  ASSERT_EQ(::link(image_.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink(image_.c_str(), symlink.c_str()), 0);
  struct Case {
    const char* what;
    std::string script;
    std::string message;
  } cases[] = {
      {"the same path", Tool() + " map " + Quoted(image_) + " " + Quoted(image_),
       image_ + ": is the same file as " + image_},
      {"a hard link", Tool() + " map " + Quoted(image_) + " " + Quoted(link),
       link + ": is the same file as " + image_},
      {"a symlink to it", Tool() + " map " + Quoted(image_) + " " + Quoted(symlink),
       symlink + ": is the same file as " + image_},
      {"the volume by its symlink, OUT by its path",
       Tool() + " map " + Quoted(symlink) + " " + Quoted(image_),
       image_ + ": is the same file as " + symlink},
      {"standard output appending to it",
       Tool() + " map " + Quoted(image_) + " - >>" + Quoted(link),
       "standard output: is the same file as " + image_},
  };
  for (const Case& c : cases) {
    const ShellResult result = Shell(c.script);
    EXPECT_EQ(result.status, 2) << c.what << ": " << result.output;
    EXPECT_NE(result.output.find("fatextents: " + c.message +
                                 ": the map is never written onto "
                                 "the volume\n"),
              std::string::npos)
        << c.what << ": " << result.output;
    EXPECT_TRUE(ReadFile(image_) == before_) << c.what << ": the volume was written";
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"hard.img", "sym.img"})) << "no file left";
}

TEST_F(MapOutputTest, WrittenWholeBesideOutOrNotAtAll) {
  const std::string out = dir_ + "/map.svg";
  const ShellResult fresh =
      Shell("umask 027; " + Tool() + " map " + Quoted(image_) + " " + Quoted(out));
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode of a new file under the umask";
  const std::string svg = ReadFile(out);
  ASSERT_GT(svg.size(), 8192u);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));

  // "-": the same text on standard output.
  const ToolResult toStdout = RunTool({"map", image_, "-"});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_TRUE(toStdout.out == svg) << "standard output differs from the file";

  // A symlink to the map: the file it leads to is replaced, the link stays.
  const std::string link = dir_ + "/link.svg";
  ASSERT_EQ(::symlink("map.svg", link.c_str()), 0);
  std::ofstream(out, std::ios::trunc) << "old";
  ASSERT_EQ(Shell(Tool() + " map " + Quoted(image_) + " " + Quoted(link)).status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(ReadFile(out) == svg);

  // A write that fails part way (a file size limit, its signal ignored so
  // that the write fails with EFBIG): OUT keeps what it held, and the file
  // beside it is gone.
  std::ofstream(out, std::ios::trunc) << "old";
  const ShellResult cut =
      Shell("trap '' XFSZ; ulimit -f 4; " + Tool() + " map " + Quoted(image_) + " " + Quoted(out));
  EXPECT_EQ(cut.status, 2) << cut.output;
  EXPECT_NE(cut.output.find("fatextents: " + out + ": cannot write the map: File too large\n"),
            std::string::npos)
      << cut.output;
  EXPECT_EQ(ReadFile(out), "old");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"link.svg", "map.svg"}));

  // Something not a regular file is written as it is (no file beside it):
  // /dev/full fails, /dev/null takes it.
  const ToolResult full = RunTool({"map", image_, "/dev/full"});
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("fatextents: /dev/full: cannot write the map: No space left on device"),
            std::string::npos)
      << full.err;
  EXPECT_EQ(RunTool({"map", image_, "/dev/null"}).status, 0);

  // A directory that cannot take the file: said before the volume is read.
  const ToolResult missing = RunTool({"map", image_, dir_ + "/no/such/dir/map.svg"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find(": cannot write the map: No such file or directory"),
            std::string::npos)
      << missing.err;
  EXPECT_TRUE(ReadFile(image_) == before_);
}

}  // namespace
}  // namespace fatextents::testing
