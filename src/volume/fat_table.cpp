// Refreshing the in-memory FAT.
#include "volume/fat_table.h"

#include <algorithm>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "volume/sector_reader.h"

namespace fatextents {

int GetLockFlagState(VolumeHandle /*hVolume*/, std::uint16_t* pLockFlags) {
  DebugTrace::Entry(HostText::kGetLockFlagState);
  // Nothing tells the library when the file system last wrote the volume,
  // so it is always taken as written.
  *pLockFlags = 1;
  DebugTrace::Exit();
  return 1;
}

int IsFATDirty() {
  DebugTrace::Entry(HostText::kIsFATDirty);
  std::uint16_t lockFlags = 0;
  if (GetLockFlagState(VolData.hVolume, &lockFlags) == 0) {
    DebugTrace::Error(HostText::kIsFATDirtyGetLockFlagState, -1);
    DebugTrace::Exit();
    return 1;
  }
  DebugTrace::Exit();
  return (lockFlags & 1u) != 0 ? 1 : 0;
}

int ReadInvalidFAT(std::int32_t* pReread) {
  DebugTrace::Entry(HostText::kReadInvalidFAT);
  DebugTrace::Status(1, HostText::kReadInvalidFAT);
  const int dirty = IsFATDirty();
  if (dirty == 0 && VolData.FatInvalid == 0) {
    DebugTrace::Status(1, HostText::kIsFatDirtyFalse);
    if (pReread != nullptr) {
      *pReread = 0;
    }
    DebugTrace::Exit();
    return 1;
  }
  DebugTrace::Status(1, HostText::kIsFatDirtyTrue);
  if (pReread != nullptr) {
    *pReread = 1;
  }
  // No volume open, or no block for the table: nothing is read through a
  // missing handle and nothing is written through a missing block.
  const bool haveTable = VolData.hVolume != kInvalidHandle && VolData.pFatBuffer != nullptr;
  if (!haveTable || ReadSectors(VolData.hVolume, VolData.ReservedSectors, VolData.SectorsPerFAT,
                                VolData.pFatBuffer) == 0) {
    DebugTrace::Error(HostText::kReadFATReadLogicalSectors,
                      haveTable ? static_cast<std::int64_t>(Platform().LastError()) : -1);
    DebugTrace::Exit();
    return 0;
  }
  DebugTrace::Status(1, HostText::kReadFatIntoBuffer);
  VolData.FatInvalid = 0;
  DebugTrace::Exit();
  return 1;
}

int ReadFATInPieces(std::size_t pieceBytes, FatPieceTaker take, void* context) {
  DebugTrace::Entry(HostText::kReadInvalidFAT);
  DebugTrace::Status(1, HostText::kReadInvalidFAT);
  DebugTrace::Status(1, HostText::kIsFatDirtyTrue);
  const bool haveTable = VolData.hVolume != kInvalidHandle && VolData.pFatBuffer != nullptr &&
                         VolData.BytesPerSector > 0;
  if (!haveTable) {
    DebugTrace::Error(HostText::kReadFATReadLogicalSectors, -1);
    DebugTrace::Exit();
    return 0;
  }
  const auto sectorBytes = static_cast<std::size_t>(VolData.BytesPerSector);
  const auto pieceSectors =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, pieceBytes / sectorBytes));
  // From the first piece on, the copy is no longer the FAT.
  VolData.FatInvalid = 1;
  for (std::uint32_t done = 0; done < VolData.SectorsPerFAT;) {
    const std::uint32_t count = std::min(pieceSectors, VolData.SectorsPerFAT - done);
    if (ReadSectors(VolData.hVolume, VolData.ReservedSectors + done, count, VolData.pFatBuffer) ==
        0) {
      DebugTrace::Error(HostText::kReadFATReadLogicalSectors,
                        static_cast<std::int64_t>(Platform().LastError()));
      DebugTrace::Exit();
      return 0;
    }
    take(context, VolData.pFatBuffer, std::size_t{done} * sectorBytes,
         std::size_t{count} * sectorBytes);
    done += count;
  }
  DebugTrace::Status(1, HostText::kReadFatIntoBuffer);
  DebugTrace::Exit();
  return 1;
}

}  // namespace fatextents
