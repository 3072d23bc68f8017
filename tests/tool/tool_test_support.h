// Helpers for the tests of the fatextents command: running the built command
// with its output captured, the layout of an image read straight from its
// boot sector (independently of the tool and the library), patching FAT
// entries of an image file to damage it on purpose, and reading back the
// pixels of a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fatextents::testing {

struct ToolResult {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// Runs build/fatextents with these arguments, stdin from /dev/null.
ToolResult RunTool(const std::vector<std::string>& args);

// Where RunToolWithStdout sends the command's standard output.
enum class StdoutTo {
  kDevFull,     // every write fails with ENOSPC
  kClosedPipe,  // a pipe whose reader is gone: EPIPE, or SIGPIPE
  kClosed,      // descriptor 1 not open
};

// RunTool with standard output sent there (ToolResult::out stays empty).
ToolResult RunToolWithStdout(const std::vector<std::string>& args, StdoutTo to);

// Runs any program (searched in PATH); true when it exits with status 0.
bool RunProgram(const std::vector<std::string>& argv, std::string* output);
// The same, with its exit status; -1 when it did not exit normally.
int RunProgramStatus(const std::vector<std::string>& argv, std::string* output);

struct ImageLayout {
  int fatBits = 16;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t reservedSectors = 0;
  std::uint32_t numFats = 0;
  std::uint32_t sectorsPerFat = 0;
  std::uint32_t rootEntries = 0;
  std::uint32_t totalSectors = 0;
  std::uint32_t firstDataSector = 0;
  std::uint32_t clusterCount = 0;
  std::uint32_t rootCluster = 0;  // FAT32
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return (static_cast<std::uint64_t>(firstDataSector) +
            static_cast<std::uint64_t>(cluster - 2) * sectorsPerCluster) *
           bytesPerSector;
  }
  std::uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
};

ImageLayout ReadLayout(const std::vector<std::uint8_t>& image);

// Writes value into the FAT entry of cluster in every FAT of the image file.
bool PatchFatEntry(const std::string& imagePath, const ImageLayout& layout, std::uint32_t cluster,
                   std::uint32_t value);
std::uint32_t ReadFatEntry(const std::vector<std::uint8_t>& image, const ImageLayout& layout,
                           std::uint32_t cluster);

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

class PngImage {
 public:
  // Reads a PNG file as 8-bit RGB. False when it cannot.
  bool Load(const std::string& path);
  Rgb At(int x, int y) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

std::string ReadFile(const std::string& path);

// A path for a scratch file of this test process, in a directory of its own
// under the temporary directory (named by the process's id, so that two runs
// of the suite at once never write each other's files). The directory and
// everything in it go when the process exits.
std::string ScratchPath(const std::string& name);

}  // namespace fatextents::testing
