// A volume's health as its own structures tell it: the boot sector's names
// and dirty bit, FAT entry 1's flags, FSInfo, the backup boot sector, every
// FAT copy against the first, and whether the last sector is there. Read
// through a ByteSource, so that the library's volume facts and the command's
// report read the same bytes the same way; what counts as damage is the
// caller's to say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fatview/byte_source.h"
#include "fatview/geometry.h"

namespace fatextents::fatview {

// FAT32's FSInfo sector, as found.
enum class FsInfoState {
  kNone,          // FAT12/16, or BPB_FSInfo names no reserved sector other than 0
  kBadSignature,  // one of its three signatures is wrong
  kValid,
  kUnreadable,
};

// FAT32's backup boot sector against sector 0.
enum class BackupBootState {
  kNone,  // FAT12/16, or BPB_BkBootSec names no reserved sector other than 0
  kEqual,
  kDiffers,
  kUnreadable,
};

// One FAT copy after the first, entry by entry against it (entries 0 to
// MaxCluster, the bytes that hold them).
struct FatCopyCheck {
  std::uint32_t copy = 0;             // 1 for the second FAT
  bool readable = true;               // false: a read of it (or of the first) failed
  std::uint64_t differing = 0;        // entries whose bytes differ
  std::uint32_t firstDifference = 0;  // the lowest such entry; 0 when none
};

struct VolumeHealth {
  std::string oemName;             // BS_OEMName, the 8 bytes as stored
  std::string label;               // BS_VolLab, trailing spaces cut
  std::uint32_t serialNumber = 0;  // BS_VolID
  bool bootDirty = false;          // bit 0 of BS_Reserved1 (FAT12/16 byte 37, FAT32 byte 65)

  // FAT entry 1's flags (FAT16 and FAT32; FAT12 has none, and they read as
  // set): a driver clears the first while the volume is mounted, the second
  // after a disk error.
  bool entry1Read = false;
  std::uint32_t entry1 = 0;
  bool cleanShutdown = true;
  bool noDiskError = true;

  std::uint32_t fsInfoSector = 0;  // BPB_FSInfo (FAT32)
  FsInfoState fsInfo = FsInfoState::kNone;
  std::uint32_t fsInfoFreeCount = 0xFFFFFFFFu;  // FSI_Free_Count as stored, when valid
  std::uint32_t fsInfoNextFree = 0xFFFFFFFFu;   // FSI_Nxt_Free as stored, when valid

  std::uint32_t backupBootSector = 0;  // BPB_BkBootSec (FAT32)
  BackupBootState backupBoot = BackupBootState::kNone;

  std::vector<FatCopyCheck> fatCopies;  // copies 1 .. BPB_NumFATs - 1

  // False when the volume's last sector cannot be read in full: the image
  // or device ends before the volume does.
  bool lastSectorRead = true;

  bool FatsEqual() const;
  // The lowest entry that differs in any copy; 0xFFFFFFFF when none does.
  std::uint32_t FirstFatDifference() const;
};

// The bytes of one FAT that hold the entries of clusters 0 to MaxCluster
// (no more than the FAT has).
std::size_t FatEntryBytes(const Geometry& g);

// Reads the health of the volume whose boot sector is boot (g.bytesPerSector
// bytes, geometry g) from source. firstFat, when not null, holds the first
// FAT's FatEntryBytes(g) bytes; otherwise the first FAT is read here a block
// at a time beside each copy, so that the call holds two blocks, not a FAT.
// A read that fails is recorded where it belongs (kUnreadable, readable,
// lastSectorRead); nothing here fails as a whole.
VolumeHealth ReadVolumeHealth(ByteSource& source, const Geometry& g, const std::uint8_t* boot,
                              const std::uint8_t* firstFat);

}  // namespace fatextents::fatview
