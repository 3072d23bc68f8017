// What the benchmarks need to know of a volume image, and the plain reads
// that set the floor a request or a walk is measured against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read_fully.h"

namespace fatextents::bench {

// The geometry of an image, from its boot sector.
struct ImageInfo {
  std::string path;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t reservedSectors = 0;
  std::uint32_t sectorsPerFat = 0;
  std::uint32_t clusterCount = 0;
  int fatBits = 32;  // 16 or 32

  std::uint64_t FatOffset() const {
    return static_cast<std::uint64_t>(reservedSectors) * bytesPerSector;
  }
  // One FAT as the library reads it: BytesPerSector * SectorsPerFAT bytes.
  std::uint64_t FatBytes() const {
    return static_cast<std::uint64_t>(sectorsPerFat) * bytesPerSector;
  }
  // "2^20" when the FAT holds a power of two of entries, else the count;
  // "fat16-" in front on FAT16.
  std::string ClusterLabel() const;
};

// Reads the boot sector of path. False, with a reason in *error, when the
// image cannot be opened or holds no FAT16/FAT32 volume.
bool ReadImageInfo(const std::string& path, ImageInfo* info, std::string* error);

// The process's peak resident set (VmHWM) in KiB, or 0 when unknown.
std::uint64_t PeakResidentKiB();

}  // namespace fatextents::bench
