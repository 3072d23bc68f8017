// The one process-wide record of the open volume: its handle, its geometry,
// the in-memory copy of the first FAT and the last boot sector read.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace fatextents {

inline constexpr std::uint32_t kBootSectorBytes = 4096;

struct VOL_DATA {
  std::int64_t BytesPerSector = 0;       // a 16-bit value
  std::int64_t SectorsPerCluster = 0;    // an 8-bit value
  std::uint32_t SectorsPerFAT = 0;       // one FAT
  std::uint32_t ReservedSectors = 0;     // first sector of the first FAT
  std::uint32_t FirstClusterSector = 0;  // where cluster 0 would begin
  std::uint32_t ClusterLimit = 0;        // one past the highest valid cluster
  std::int32_t IsFAT32 = 0;
  VolumeHandle hVolume = kInvalidHandle;
  char DriveLetter = 0;  // upper case, as the volume was opened
  std::uint32_t TotalSectors = 0;
  std::uint32_t RootCluster = 0;     // FAT32
  std::uint32_t RootDirSector = 0;   // FAT16
  std::uint16_t RootEntryCount = 0;  // FAT16
  std::uint8_t* pFatBuffer = nullptr;
  std::uint32_t FatEntryCount = 0;  // entries that pFatBuffer holds; 0 without a block
  std::int32_t FatInvalid = 1;
  std::uint8_t BootSector[kBootSectorBytes] = {};
};

extern VOL_DATA VolData;

}  // namespace fatextents
