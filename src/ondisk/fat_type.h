// The FAT type of a volume, which the FAT format decides by the count of its
// data clusters alone: fewer than 4,085 is FAT12, fewer than 65,525 FAT16,
// anything more FAT32. BS_FilSysType is a label a formatter writes; it may
// say anything, or nothing, and no reader may go by it.
#pragma once

#include <cstdint>

#include "ondisk/boot_sector_fields.h"
#include "ondisk/byte_order.h"
#include "ondisk/dir_entry_fields.h"

namespace fatextents {

enum class FatKind { kFat12, kFat16, kFat32 };

// The dividing lines, as counts of data clusters.
inline constexpr std::uint32_t kMaxFat12Clusters = 4084;
inline constexpr std::uint32_t kMaxFat16Clusters = 65524;

inline FatKind FatKindOfClusterCount(std::uint64_t clusters) {
  if (clusters <= kMaxFat12Clusters) {
    return FatKind::kFat12;
  }
  return clusters <= kMaxFat16Clusters ? FatKind::kFat16 : FatKind::kFat32;
}

// The count of data clusters that decides the type, worked out from the BPB
// at the start of sector 0 as the FAT format does: the sectors after the
// reserved ones, the FATs (BPB_FATSz16, or BPB_FATSz32 when it is 0) and the
// root region (BPB_RootEntCnt entries, rounded up to whole sectors), divided
// by the sectors of a cluster. 0 when those regions fill the volume or the
// BPB's sector or cluster size is 0.
inline std::uint64_t DataClusterCount(const std::uint8_t* bootSector) {
  const std::uint64_t bytesPerSector = LoadLe16(bootSector + kBpbBytsPerSec);
  const std::uint64_t sectorsPerCluster = bootSector[kBpbSecPerClus];
  if (bytesPerSector == 0 || sectorsPerCluster == 0) {
    return 0;
  }
  const std::uint64_t rootSectors =
      (std::uint64_t{LoadLe16(bootSector + kBpbRootEntCnt)} * kDirEntryBytes + bytesPerSector - 1) /
      bytesPerSector;
  std::uint64_t fatSectors = LoadLe16(bootSector + kBpbFATSz16);
  if (fatSectors == 0) {
    fatSectors = LoadLe32(bootSector + kBpbFATSz32);
  }
  std::uint64_t totalSectors = LoadLe16(bootSector + kBpbTotSec16);
  if (totalSectors == 0) {
    totalSectors = LoadLe32(bootSector + kBpbTotSec32);
  }
  const std::uint64_t regions = std::uint64_t{LoadLe16(bootSector + kBpbRsvdSecCnt)} +
                                bootSector[kBpbNumFATs] * fatSectors + rootSectors;
  return regions >= totalSectors ? 0 : (totalSectors - regions) / sectorsPerCluster;
}

}  // namespace fatextents
