// The FAT type of a volume. BS_FilSysType is a label a formatter writes; it
// may say anything, or nothing, and no reader may go by it. The FAT format
// decides the type by the count of data clusters: fewer than 4,085 is FAT12,
// fewer than 65,525 FAT16, anything more FAT32. A BPB of the FAT32 layout
// (BPB_FATSz16 0, its FAT's size in BPB_FATSz32) is FAT32 whatever its count,
// as the FAT drivers of the systems and fsck.fat read it: mkfs.fat writes such
// volumes with fewer clusters when told to, and their FAT holds 32-bit
// entries, which a reader by count alone would decode as 16-bit ones.
#pragma once

#include <cstdint>

#include "ondisk/boot_sector_fields.h"
#include "ondisk/byte_order.h"
#include "ondisk/dir_entry_fields.h"

namespace fatextents {

enum class FatKind { kNone, kFat12, kFat16, kFat32 };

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

// The type of the volume whose BPB starts sector 0. *reason is set, and the
// result is kUnknown, for a BPB whose regions leave no data cluster, and for
// a FAT12/16 layout that counts more clusters than FAT16 can number (its
// FAT32 fields are other fields there). The reason is a static text.
inline FatKind FatKindOfBpb(const std::uint8_t* bootSector, const char** reason) {
  const std::uint64_t clusters = DataClusterCount(bootSector);
  if (clusters == 0) {
    *reason = "the FATs and the root directory fill the volume";
    return FatKind::kNone;
  }
  if (LoadLe16(bootSector + kBpbFATSz16) == 0 && LoadLe32(bootSector + kBpbFATSz32) != 0) {
    return FatKind::kFat32;
  }
  const FatKind kind = FatKindOfClusterCount(clusters);
  if (kind == FatKind::kFat32) {
    *reason = "a FAT12/16 BPB with more clusters than FAT16 can number";
    return FatKind::kNone;
  }
  return kind;
}

}  // namespace fatextents
