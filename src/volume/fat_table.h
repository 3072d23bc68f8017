// The in-memory copy of the first FAT and the two questions every chain walk
// asks of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vol_data.h"
#include "ondisk/fat_entry.h"

namespace fatextents {

// Brings the in-memory FAT up to date: the volume may have been written since
// the last read, so the whole first FAT is read again with one call. Stores 1
// in *pReread (when not null) if the table was taken for stale, else 0.
// Returns 1 when the table is current, 0 when it could not be read.
int ReadInvalidFAT(std::int32_t* pReread);

// Called after each piece of the FAT read by ReadFATInPieces, with the
// piece's bytes, which are bytes firstByte .. firstByte + bytes - 1 of the
// FAT.
using FatPieceTaker = void (*)(void* context, const std::uint8_t* piece, std::size_t firstByte,
                               std::size_t bytes);

// The whole first FAT read afresh in consecutive reads of at most pieceBytes
// (whole sectors, at least one), each into the start of the copy's block,
// so that each piece is looked at while it is still in the processor's
// cache and the next one is read into memory that still is; take is called
// after each. The copy then holds the last piece only and is left stale
// (the next request reads the FAT again, as each does). Returns 1 when
// every piece was read, 0 at the first that could not be.
int ReadFATInPieces(std::size_t pieceBytes, FatPieceTaker take, void* context);

// 1 when the in-memory FAT may be stale.
int IsFATDirty();

// Fills *pLockFlags; bit 0 set means the volume may have been written.
int GetLockFlagState(VolumeHandle hVolume, std::uint16_t* pLockFlags);

// The entry of cluster, which lies below VolData.FatEntryCount: the low 28
// bits on FAT32, the 16-bit entry on FAT16.
inline std::uint32_t GetNextCluster(std::uint32_t cluster) {
  const std::uint8_t* pFat = VolData.pFatBuffer;
  if (VolData.IsFAT32 != 0) {
    return Fat32Entries{pFat}(cluster);
  }
  return Fat16Entries{pFat}(cluster);
}

// 1 when cluster names a cluster of the data region: 2 <= cluster < ClusterLimit.
inline int IsValidCluster(std::uint32_t cluster) {
  return cluster >= 2 && cluster < VolData.ClusterLimit ? 1 : 0;
}

}  // namespace fatextents
