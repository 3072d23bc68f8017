// Process, boot-sector, FAT-patching and PNG helpers of the tool's tests.
#include "tool/tool_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fatextents::testing {

namespace {

// Runs child processes with their output captured in temporary files, decodes a FAT volume's boot
// sector and FAT entries from raw bytes, rewrites entries in an image file, and loads PNGs into a
// pixel buffer. The functions that run a command go through Spawn, which blocks until the child
// ends, so the captured files are complete when ReadFile loads them. ReadLayout has to come before
// ReadFatEntry and PatchFatEntry, which find a FAT by the layout they are handed. Scratch paths
// share one directory per process.
std::uint32_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

// The low half comes first. Nothing checks the index, so at + 3 must lie inside the buffer.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// Runs argv with stdout and stderr sent to files; returns the exit status.
// outFd, when not -1, is stdout instead of outPath; -2 leaves stdout closed.
int Spawn(const std::vector<std::string>& argv, const std::string& outPath,
          const std::string& errPath, bool searchPath, int outFd = -1) {
  // These pointers borrow the strings of argv, which stay alive until the spawn call has returned.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  // The spawn functions find the end of the argument list by this null pointer.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd == -1) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  } else if (outFd == -2) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    // dup2 leaves close-on-exec off on the copy, so the child keeps descriptor 1 even though outFd
    // itself closes on exec.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // SIGPIPE as it is by default, whatever this process does with it: the
  // command must handle it itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without this flag the signal set stored above would have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = searchPath
                     ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                     : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // On an error rc is the error number and there is no child to wait for.
  if (rc != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  // A child killed by a signal, SIGPIPE for instance, has no exit status; -1 cannot be confused
  // with a real one, which is 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// mkstemp creates the file, and that reserves the name. The empty file stays on disk after the
// close, so callers remove it along with the files they derive from its name.
std::string TempName(const char* tag) {
  char name[] = "/tmp/fatextents-tool-test-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) {
    close(fd);
  }
  return std::string(name) + tag;
}

}  // namespace

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ToolResult RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {FATEXTENTS_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string base = TempName("");
  const std::string outPath = base + ".out";
  const std::string errPath = base + ".err";
  ToolResult result;
  result.status = Spawn(argv, outPath, errPath, false);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  (void)std::remove(outPath.c_str());
  (void)std::remove(errPath.c_str());
  (void)std::remove(base.c_str());
  return result;
}

ToolResult RunToolWithStdout(const std::vector<std::string>& args, StdoutTo to) {
  std::vector<std::string> argv = {FATEXTENTS_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string base = TempName("");
  const std::string errPath = base + ".err";
  // -2 is Spawn's value for a closed stdout, so kClosed needs no branch below.
  int outFd = -2;
  int pipeFds[2] = {-1, -1};
  if (to == StdoutTo::kDevFull) {
    outFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  } else if (to == StdoutTo::kClosedPipe && pipe2(pipeFds, O_CLOEXEC) == 0) {
    // The read end is closed before the command starts, so even its first write finds no reader.
    close(pipeFds[0]);
    outFd = pipeFds[1];
  }
  ToolResult result;
  // A failed open leaves -1, which Spawn would take as a request to use outPath, and that is empty
  // here. The command is not run then and status stays -1.
  if (outFd != -1) {
    result.status = Spawn(argv, "", errPath, false, outFd);
  }
  if (outFd >= 0) {
    close(outFd);
  }
  result.err = ReadFile(errPath);
  (void)std::remove(errPath.c_str());
  (void)std::remove(base.c_str());
  return result;
}

bool RunProgram(const std::vector<std::string>& argv, std::string* output) {
  return RunProgramStatus(argv, output) == 0;
}

int RunProgramStatus(const std::vector<std::string>& argv, std::string* output) {
  const std::string base = TempName("");
  const std::string outPath = base + ".out";
  // The two streams go to separate files, so the output holds all of stdout followed by all of
  // stderr, not the order in which they were written.
  const int status = Spawn(argv, outPath, outPath + ".err", true);
  *output = ReadFile(outPath) + ReadFile(outPath + ".err");
  (void)std::remove(outPath.c_str());
  (void)std::remove((outPath + ".err").c_str());
  (void)std::remove(base.c_str());
  return status;
}

ImageLayout ReadLayout(const std::vector<std::uint8_t>& image) {
  ImageLayout l;
  if (image.size() < 512) {
    return l;
  }
  l.bytesPerSector = Le16(image, 11);
  l.sectorsPerCluster = image[13];
  l.reservedSectors = Le16(image, 14);
  l.numFats = image[16];
  l.rootEntries = Le16(image, 17);
  // A zero 16-bit count means that the 32-bit field holds the value; the FAT size below works the
  // same way.
  l.totalSectors = Le16(image, 19) != 0 ? Le16(image, 19) : Le32(image, 32);
  l.sectorsPerFat = Le16(image, 22) != 0 ? Le16(image, 22) : Le32(image, 36);
  // Both values are divisors below. The early return leaves clusterCount at 0 and fatBits at its
  // default of 16.
  if (l.bytesPerSector == 0 || l.sectorsPerCluster == 0) {
    return l;
  }
  // Rounds up to whole sectors: 224 entries of 32 bytes are 7,168 bytes, 14 sectors of 512. With
  // no root entries, as on FAT32, the result is 0.
  const std::uint32_t rootSectors = (l.rootEntries * 32 + l.bytesPerSector - 1) / l.bytesPerSector;
  l.firstDataSector = l.reservedSectors + l.numFats * l.sectorsPerFat + rootSectors;
  l.clusterCount = (l.totalSectors - l.firstDataSector) / l.sectorsPerCluster;
  // The cluster count alone decides the type: 4,084 clusters are FAT12, 4,085 are FAT16 and 65,525
  // are FAT32.
  l.fatBits = l.clusterCount < 4085 ? 12 : (l.clusterCount < 65525 ? 16 : 32);
  if (l.fatBits == 32) {
    l.rootCluster = Le32(image, 44);
  }
  return l;
}

std::uint32_t ReadFatEntry(const std::vector<std::uint8_t>& image, const ImageLayout& layout,
                           std::uint32_t cluster) {
  // Only the first FAT is read, whatever numFats says.
  const std::size_t base = static_cast<std::size_t>(layout.reservedSectors) * layout.bytesPerSector;
  if (layout.fatBits == 12) {
    // Two entries in three bytes: an odd cluster's is the high 12 bits of
    // the 16 at cluster * 3 / 2, an even one's the low 12.
    const std::uint32_t pair = Le16(image, base + cluster * 3 / 2);
    // Cluster 2 is read at byte 3 and keeps the low 12 bits; cluster 3 is read at byte 4 and is
    // shifted down by 4.
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
  }
  const std::size_t at = static_cast<std::size_t>(cluster) * (layout.fatBits == 32 ? 4 : 2);
  // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
  return layout.fatBits == 32 ? Le32(image, base + at) & 0x0FFFFFFFu : Le16(image, base + at);
}

bool PatchFatEntry(const std::string& imagePath, const ImageLayout& layout, std::uint32_t cluster,
                   std::uint32_t value) {
  // Opening for both reading and writing keeps the existing contents and fails if the file does
  // not exist.
  std::fstream file(imagePath, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) {
    return false;
  }
  const int width = layout.fatBits == 32 ? 4 : 2;
  for (std::uint32_t fat = 0; fat < layout.numFats; ++fat) {
    const std::uint64_t start = (static_cast<std::uint64_t>(layout.reservedSectors) +
                                 static_cast<std::uint64_t>(fat) * layout.sectorsPerFat) *
                                layout.bytesPerSector;
    const std::uint64_t offset =
        start + (layout.fatBits == 12
                     ? cluster * 3ull / 2
                     : static_cast<std::uint64_t>(cluster) * static_cast<std::uint64_t>(width));
    std::uint32_t packed = value;
    if (layout.fatBits == 12) {
      // The 12 bits go into the 16 at the entry's offset, beside the half
      // of the byte that belongs to the entry next to it.
      unsigned char old[2] = {};
      file.seekg(static_cast<std::streamoff>(offset));
      file.read(reinterpret_cast<char*>(old), 2);
      const std::uint32_t pair = old[0] | (old[1] << 8);
      // With 0x1235 on disk and value 0xABC, an odd cluster gives 0xABC5 and an even one 0x1ABC,
      // so the neighbour's four bits survive.
      packed = (cluster & 1) != 0 ? ((value & 0xFFF) << 4) | (pair & 0x000F)
                                  : (value & 0xFFF) | (pair & 0xF000);
    }
    char bytes[4] = {static_cast<char>(packed & 0xFF), static_cast<char>((packed >> 8) & 0xFF),
                     static_cast<char>((packed >> 16) & 0xFF),
                     static_cast<char>((packed >> 24) & 0x0F)};
    // The seek is also needed on FAT12 because the read above moved the position that the stream
    // shares between reading and writing.
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes, width);
  }
  return static_cast<bool>(file);
}

bool PngImage::Load(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    return false;
  }
  // Composited on white, as a browser shows it.
  image.format = PNG_FORMAT_RGB;
  // The size follows from the format and the dimensions, so this must come after the header is
  // read and the format is set.
  rgb_.assign(PNG_IMAGE_SIZE(image), 0);
  png_color background{255, 255, 255};
  // A row stride of 0 means rows packed without padding, which At relies on for its index.
  if (png_image_finish_read(&image, &background, rgb_.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  width_ = static_cast<int>(image.width);
  height_ = static_cast<int>(image.height);
  return true;
}

// Outside the image the result is -1 in each channel, which no real pixel equals.
Rgb PngImage::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return {-1, -1, -1};
  }
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                          static_cast<std::size_t>(x)) *
                         3;
  return {rgb_[at], rgb_[at + 1], rgb_[at + 2]};
}

namespace {

class ScratchDirectory {
 public:
  ScratchDirectory()
      : path_(::testing::TempDir() + "fatextents-" + std::to_string(getpid()) + "/") {
    std::error_code ignored;
    std::filesystem::create_directories(path_, ignored);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the directory in its destructor while the other object still used it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string ScratchPath(const std::string& name) {
  // Created by the first call and destroyed at normal process exit, which removes the directory.
  static const ScratchDirectory directory;
  return directory.Path() + name;
}

}  // namespace fatextents::testing
