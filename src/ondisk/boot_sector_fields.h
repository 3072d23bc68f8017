// The boot-sector fields that any reader looks at, by byte offset from the
// start of sector 0. Offsets 11 to 35 are the BPB common to every FAT type;
// from 36 on, the FAT12/16 layout and the FAT32 layout differ.
#pragma once

#include <cstdint>

namespace fatextents {

inline constexpr std::uint32_t kBpbBytsPerSec = 11;  // 2 bytes
inline constexpr std::uint32_t kBpbSecPerClus = 13;  // 1 byte
inline constexpr std::uint32_t kBpbRsvdSecCnt = 14;  // 2 bytes
inline constexpr std::uint32_t kBpbNumFATs = 16;     // 1 byte
inline constexpr std::uint32_t kBpbRootEntCnt = 17;  // 2 bytes, 0 on FAT32
inline constexpr std::uint32_t kBpbTotSec16 = 19;    // 2 bytes, 0 when BPB_TotSec32 counts
inline constexpr std::uint32_t kBpbFATSz16 = 22;     // 2 bytes, 0 on FAT32
inline constexpr std::uint32_t kBpbTotSec32 = 32;    // 4 bytes

// FAT32 layout.
inline constexpr std::uint32_t kBpbFATSz32 = 36;      // 4 bytes
inline constexpr std::uint32_t kBpbRootClus = 44;     // 4 bytes
inline constexpr std::uint32_t kBsFilSysType32 = 82;  // 8 bytes of text, "FAT32   "

// FAT12/16 layout.
inline constexpr std::uint32_t kBsFilSysType16 = 54;  // 8 bytes of text, "FAT12   " or "FAT16   "

// Every field above lies in the first 512 bytes, the smallest sector.
inline constexpr std::uint32_t kBootSectorFieldsBytes = 512;

}  // namespace fatextents
