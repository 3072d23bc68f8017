// The geometry of a volume as the FAT view sees it, worked out from the boot
// sector with the FAT type taken from the cluster count, as the FAT format
// defines it (below 4085 clusters FAT12, below 65525 FAT16, else FAT32),
// whatever type text the formatter wrote.
#pragma once

#include <cstdint>

#include "ondisk/fat_entry.h"

namespace fatextents::fatview {

enum class FatType { kFat12, kFat16, kFat32 };

struct Geometry {
  FatType type = FatType::kFat16;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t reservedSectors = 0;  // the first FAT starts here
  std::uint32_t numFats = 0;
  std::uint32_t sectorsPerFat = 0;
  std::uint32_t rootEntryCount = 0;  // BPB_RootEntCnt as stored; FAT12/16 use it
  std::uint32_t rootDirSector = 0;   // FAT12/16: first sector of the root region
  std::uint32_t rootDirSectors = 0;  // FAT12/16: sectors of the root region, rounded up; FAT32: 0
  std::uint32_t firstDataSector = 0;
  std::uint32_t totalSectors = 0;
  std::uint32_t clusterCount = 0;  // data clusters; valid clusters are 2 .. clusterCount + 1
  std::uint32_t rootCluster = 0;   // FAT32

  std::uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
  // The highest data cluster.
  std::uint32_t MaxCluster() const { return clusterCount + 1; }
  // A cluster of the data region: 2 .. MaxCluster().
  bool IsValidCluster(std::uint32_t cluster) const {
    return cluster >= 2 && cluster - 2 < clusterCount;
  }
  // Byte offset of a data cluster from the boot sector.
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    const std::uint64_t sector =
        firstDataSector + static_cast<std::uint64_t>(cluster - 2) * sectorsPerCluster;
    return sector * bytesPerSector;
  }
  // The width of a FAT entry, 12, 16 or 32, and its format.
  int FatBits() const { return type == FatType::kFat12 ? 12 : type == FatType::kFat16 ? 16 : 32; }
  const FatFormat& Format() const { return FatFormatOfBits(FatBits()); }
};

// Bytes of the boot sector that GeometryFromBootSector reads.
inline constexpr std::uint32_t kGeometryBootBytes = 512;

// Works out the geometry from the first kGeometryBootBytes bytes of a volume.
// Returns null with *geometry set; else the reason the sector holds no usable
// FAT BPB, with *geometry unchanged.
const char* GeometryFromBootSector(const std::uint8_t* bootSector, Geometry* geometry);

}  // namespace fatextents::fatview
