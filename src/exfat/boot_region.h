// The exFAT boot region: the main boot sector's fields, checked against the
// ranges the format allows, and the boot checksum over sectors 0-10; the
// backup region (sectors 12-23) stands in when the main one is not sound.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "exfat/problems.h"
#include "fatview/byte_source.h"
#include "ondisk/exfat_fields.h"

namespace fatextents::exfat {

struct BootRegion {
  std::uint64_t partitionOffset = 0;
  std::uint64_t volumeLength = 0;       // sectors
  std::uint32_t fatOffset = 0;          // sectors
  std::uint32_t fatLength = 0;          // sectors
  std::uint32_t clusterHeapOffset = 0;  // sectors
  std::uint32_t clusterCount = 0;       // heap clusters: 2 .. clusterCount + 1
  std::uint32_t rootCluster = 0;
  std::uint32_t volumeSerialNumber = 0;
  std::uint16_t fileSystemRevision = 0;
  // Stale in the backup region by definition: when usedBackup, the flags
  // and the percentage are the backup's.
  std::uint16_t volumeFlags = 0;
  std::uint8_t bytesPerSectorShift = 0;
  std::uint8_t sectorsPerClusterShift = 0;
  std::uint8_t numberOfFats = 0;
  std::uint8_t percentInUse = 0;
  std::uint32_t bootChecksum = 0;
  // The main region was not sound and these fields are the backup's;
  // mainFailure says what was wrong with the main one.
  bool usedBackup = false;
  std::string mainFailure;

  std::uint32_t BytesPerSector() const { return std::uint32_t{1} << bytesPerSectorShift; }
  std::uint32_t SectorsPerCluster() const { return std::uint32_t{1} << sectorsPerClusterShift; }
  std::uint32_t ClusterBytes() const { return BytesPerSector() << sectorsPerClusterShift; }
  std::uint32_t ClusterShift() const {
    return std::uint32_t{bytesPerSectorShift} + sectorsPerClusterShift;
  }
  std::uint32_t MaxCluster() const { return clusterCount + 1; }
  bool IsValidCluster(std::uint32_t cluster) const {
    return cluster >= 2 && cluster - 2 < clusterCount;
  }
  // Byte offset of a heap cluster from the boot sector.
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return (std::uint64_t{clusterHeapOffset} << bytesPerSectorShift) +
           (std::uint64_t{cluster - 2} << ClusterShift());
  }
  // Byte offset of the FAT in use (the second one when ActiveFat says so).
  std::uint64_t ActiveFatByteOffset() const {
    const std::uint64_t sector =
        std::uint64_t{fatOffset} + ((volumeFlags & kActiveFat) != 0 ? fatLength : 0);
    return sector << bytesPerSectorShift;
  }
  std::uint64_t FatBytes() const { return std::uint64_t{fatLength} << bytesPerSectorShift; }
  bool VolumeDirty() const { return (volumeFlags & kVolumeDirty) != 0; }
  bool MediaFailure() const { return (volumeFlags & kMediaFailure) != 0; }
  // ceil(bytes / cluster bytes).
  std::uint64_t ClustersFor(std::uint64_t bytes) const {
    const std::uint32_t shift = ClusterShift();
    return (bytes >> shift) + ((bytes & ((std::uint64_t{1} << shift) - 1)) != 0 ? 1 : 0);
  }
};

// The bytes of a boot region that CheckBootRegion looks at: 12 sectors of
// 2^bytesPerSectorShift bytes.
inline std::uint32_t BootRegionBytes(std::uint32_t bytesPerSectorShift) {
  return kBootRegionSectors << bytesPerSectorShift;
}

// Checks one boot region (the 12 sectors of the main or the backup region,
// starting with its boot sector) and decodes its boot sector into *boot.
// Returns null when it is sound; else why not, *boot then partly filled.
const char* CheckBootRegion(std::span<const std::uint8_t> region, BootRegion* boot);

// Reads the main boot region and, when it is not sound, the backup one.
// True with *boot filled (usedBackup and mainFailure set when the backup
// stood in); false, with the reasons in *error, when neither region is
// sound or the first sector cannot be read. Reads at most two regions of at
// most 48 KiB each.
bool ReadBootRegion(fatview::ByteSource& source, BootRegion* boot, std::string* error);

}  // namespace fatextents::exfat
