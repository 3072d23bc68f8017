// Image geometry and plain reads for the benchmarks.
#include "bench_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <limits>

#include "bytesource/fd_byte_source.h"
#include "fatview/volume.h"

namespace fatextents::bench {

// Turns a volume's geometry into the plain numbers that the benchmarks label and size their reads
// with, and takes the process's memory peak from procfs. ReadImageInfo fills an ImageInfo first;
// ClusterLabel and the header's size helpers then derive their values from it, and fatBits must
// not be zero, as it divides here.
std::string ImageInfo::ClusterLabel() const {
  const std::uint64_t entries = FatBytes() * 8 / static_cast<std::uint64_t>(fatBits);
  const std::string type = fatBits == 16 ? "fat16-" : "";
  // The entries come from the FAT's size, not from clusterCount: 8192 sectors of 512 bytes at 32
  // bits give 1048576 entries, hence "2^20".
  if (std::has_single_bit(entries)) {
    return type + "2^" + std::to_string(std::countr_zero(entries));
  }
  return type + std::to_string(clusterCount);
}

bool ReadImageInfo(const std::string& path, ImageInfo* info, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot open";
    return false;
  }
  fatextents::bytesource::FdByteSource source(fd);
  fatview::Volume volume;
  const bool opened = volume.Open(source, error);
  ::close(fd);
  if (!opened) {
    *error = path + ": " + *error;
    return false;
  }
  const fatview::Geometry& g = volume.geometry();
  if (g.type == fatview::FatType::kFat12) {
    *error = path + ": FAT12";
    return false;
  }
  // *info is written only from here on, so a failed call leaves it as it was.
  info->path = path;
  info->bytesPerSector = g.bytesPerSector;
  info->sectorsPerCluster = g.sectorsPerCluster;
  info->reservedSectors = g.reservedSectors;
  info->sectorsPerFat = g.sectorsPerFat;
  info->clusterCount = g.clusterCount;
  info->fatBits = g.FatBits();
  return true;
}

std::uint64_t PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

}  // namespace fatextents::bench
