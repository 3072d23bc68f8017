// The 32-byte directory entry: the short (8.3) entry's fields, its attribute
// bits and first-byte marks, and the fields of the VFAT long-name entries
// that may precede it.
#pragma once

#include <cstdint>

#include "ondisk/byte_order.h"

namespace fatextents {

inline constexpr std::uint32_t kDirEntryBytes = 32;

// Short entry fields, by byte offset in the entry.
inline constexpr std::uint32_t kDirName = 0;  // 11 bytes: 8 of name, 3 of extension, blank-filled
inline constexpr std::uint32_t kDirNameBytes = 11;
inline constexpr std::uint32_t kDirAttr = 11;
inline constexpr std::uint32_t kDirNTRes = 12;
inline constexpr std::uint32_t kDirFstClusHI = 20;  // FAT32 only: 0 on FAT12/16
inline constexpr std::uint32_t kDirFstClusLO = 26;
inline constexpr std::uint32_t kDirFileSize = 28;

// DIR_Attr bits. A long-name entry has exactly the four low bits set, so
// under kAttrLongNameMask it reads kAttrLongName.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolumeId = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrLongName = 0x0F;
inline constexpr std::uint8_t kAttrLongNameMask = 0x3F;

// What the first byte of DIR_Name says.
inline constexpr std::uint8_t kDirEntryEnd = 0x00;   // this entry and every one after it are free
inline constexpr std::uint8_t kDirEntryFree = 0xE5;  // a deleted entry
inline constexpr std::uint8_t kDirEntryKanjiE5 = 0x05;  // a name whose first byte is 0xE5

// DIR_NTRes bits: the base name, the extension, is shown in lower case.
inline constexpr std::uint8_t kNTResLowerBase = 0x08;
inline constexpr std::uint8_t kNTResLowerExt = 0x10;

// Long-name entry fields. One entry holds 13 UTF-16 units: 5 at LDIR_Name1,
// 6 at LDIR_Name2 and 2 at LDIR_Name3.
inline constexpr std::uint32_t kLdirOrd = 0;
inline constexpr std::uint32_t kLdirName1 = 1;
inline constexpr std::uint32_t kLdirAttr = 11;
inline constexpr std::uint32_t kLdirType = 12;
inline constexpr std::uint32_t kLdirChksum = 13;
inline constexpr std::uint32_t kLdirName2 = 14;
inline constexpr std::uint32_t kLdirName3 = 28;
inline constexpr std::uint32_t kLdirName1Units = 5;
inline constexpr std::uint32_t kLdirName2Units = 6;
inline constexpr std::uint32_t kLdirName3Units = 2;
inline constexpr std::uint32_t kLdirUnits = 13;
// LDIR_Ord: the entry stored first (the last piece of the name) has this bit
// set; the piece's ordinal, from 1, is in the bits under the mask.
inline constexpr std::uint8_t kLdirLastEntry = 0x40;
inline constexpr std::uint8_t kLdirOrdinalMask = 0x1F;

// DIR_FstClusHI:DIR_FstClusLO, the first cluster as a FAT32 entry stores it.
inline std::uint32_t DirFirstCluster(const std::uint8_t* pEntry) {
  return (static_cast<std::uint32_t>(LoadLe16(pEntry + kDirFstClusHI)) << 16) |
         LoadLe16(pEntry + kDirFstClusLO);
}

}  // namespace fatextents
