// The boot sector and the volume geometry worked out from its BPB.
#pragma once

#include <cstdint>

namespace fatextents {

// Offsets of the boot-sector fields that are read, from the start of sector 0.
inline constexpr std::uint32_t kBpbBytsPerSec = 11;
inline constexpr std::uint32_t kBpbSecPerClus = 13;
inline constexpr std::uint32_t kBpbRsvdSecCnt = 14;
inline constexpr std::uint32_t kBpbNumFATs = 16;
inline constexpr std::uint32_t kBpbRootEntCnt = 17;
inline constexpr std::uint32_t kBpbTotSec16 = 19;
inline constexpr std::uint32_t kBpbFATSz16 = 22;
inline constexpr std::uint32_t kBpbTotSec32 = 32;
inline constexpr std::uint32_t kBpbFATSz32 = 36;
inline constexpr std::uint32_t kBpbRootClus = 44;
inline constexpr std::uint32_t kBsFilSysType16 = 54;
inline constexpr std::uint32_t kBsFilSysType32 = 82;

// Reads sector 0 into VolData.BootSector and decides the FAT type by the type
// text: "FAT12" at offset 54 is refused, "FAT32" at offset 82 is FAT32, and
// anything else is FAT16. Also refuses a BPB whose sector size is not 512,
// 1024, 2048 or 4096, whose cluster size is 0, or whose FAT reaches 4 GiB.
// Returns the BPB (the boot sector from BPB_BytsPerSec on), or null.
const std::uint8_t* ReadBPB();

// Reads the boot sector and fills the geometry of VolData. Returns 1 when the
// geometry is set; 0 when ReadBPB failed, with no geometry field changed.
int InitializeVolData();

}  // namespace fatextents
