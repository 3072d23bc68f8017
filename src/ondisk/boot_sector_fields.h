// The boot-sector fields that any reader looks at, by byte offset from the
// start of sector 0. Offsets 11 to 35 are the BPB common to every FAT type;
// from 36 on, the FAT12/16 layout and the FAT32 layout differ.
#pragma once

#include <cstdint>

namespace fatextents {

inline constexpr std::uint32_t kBsOemName = 3;  // 8 bytes of text
inline constexpr std::uint32_t kOemNameBytes = 8;
inline constexpr std::uint32_t kBpbBytsPerSec = 11;  // 2 bytes
inline constexpr std::uint32_t kBpbSecPerClus = 13;  // 1 byte
inline constexpr std::uint32_t kBpbRsvdSecCnt = 14;  // 2 bytes
inline constexpr std::uint32_t kBpbNumFATs = 16;     // 1 byte
inline constexpr std::uint32_t kBpbRootEntCnt = 17;  // 2 bytes, 0 on FAT32
inline constexpr std::uint32_t kBpbTotSec16 = 19;    // 2 bytes, 0 when BPB_TotSec32 counts
inline constexpr std::uint32_t kBpbFATSz16 = 22;     // 2 bytes, 0 on FAT32
inline constexpr std::uint32_t kBpbTotSec32 = 32;    // 4 bytes

// FAT32 layout.
inline constexpr std::uint32_t kBpbFATSz32 = 36;        // 4 bytes
inline constexpr std::uint32_t kBpbRootClus = 44;       // 4 bytes
inline constexpr std::uint32_t kBpbFsInfo = 48;         // 2 bytes: the sector of FSInfo
inline constexpr std::uint32_t kBpbBkBootSec = 50;      // 2 bytes: the backup boot sector's
inline constexpr std::uint32_t kBsReserved1Fat32 = 65;  // bit 0: not unmounted cleanly
inline constexpr std::uint32_t kBsVolIdFat32 = 67;      // 4 bytes
inline constexpr std::uint32_t kBsVolLabFat32 = 71;     // 11 bytes of text
inline constexpr std::uint32_t kBsFilSysType32 = 82;    // 8 bytes of text, "FAT32   "

// FAT12/16 layout.
inline constexpr std::uint32_t kBsReserved1Fat16 = 37;  // bit 0: not unmounted cleanly
inline constexpr std::uint32_t kBsVolIdFat16 = 39;      // 4 bytes
inline constexpr std::uint32_t kBsVolLabFat16 = 43;     // 11 bytes of text
inline constexpr std::uint32_t kBsFilSysType16 = 54;    // 8 bytes of text, "FAT12   " or "FAT16   "

inline constexpr std::uint32_t kVolLabBytes = 11;

// The FSInfo sector (FAT32), at BPB_FSInfo: its three signatures, the free
// count and the next-free hint (0xFFFFFFFF: unknown).
inline constexpr std::uint32_t kFsiLeadSig = 0;
inline constexpr std::uint32_t kFsiStrucSig = 484;
inline constexpr std::uint32_t kFsiFreeCount = 488;
inline constexpr std::uint32_t kFsiNxtFree = 492;
inline constexpr std::uint32_t kFsiTrailSig = 508;
inline constexpr std::uint32_t kFsiLeadSigValue = 0x41615252u;
inline constexpr std::uint32_t kFsiStrucSigValue = 0x61417272u;
inline constexpr std::uint32_t kFsiTrailSigValue = 0xAA550000u;

// Every field above lies in the first 512 bytes, the smallest sector.
inline constexpr std::uint32_t kBootSectorFieldsBytes = 512;

}  // namespace fatextents
