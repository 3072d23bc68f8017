// What a volume holds, judged by its boot sector: a FAT volume by the FAT
// view's geometry (the type from the cluster count, as FAT drivers decide
// it), exFAT and NTFS by the file-system name they write at byte 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fatextents::tool {

enum class VolumeKind { kNotJudged, kFat12, kFat16, kFat32, kExFat, kNtfs, kUnknown };

// The bytes of a boot sector that JudgeBootSector reads.
inline constexpr std::size_t kJudgedBootBytes = 512;

// What the boot sector (kJudgedBootBytes bytes) holds: kFat12, kFat16 or
// kFat32 when its BPB gives a usable geometry, kExFat, kNtfs, else kUnknown;
// never kNotJudged. When it is no FAT volume and fatReason is not null,
// *fatReason says why its BPB is unusable.
VolumeKind JudgeBootSector(const std::uint8_t* sector, const char** fatReason = nullptr);

// Whether a boot sector that holds no usable BPB still starts as a FAT boot
// sector does, with an x86 jump over the BPB (EB xx 90 or E9 xx xx): a FAT
// boot sector that is damaged rather than something else.
bool StartsLikeFatBootSector(const std::uint8_t* sector);

// "FAT12", "FAT16", "FAT32", "exFAT", "NTFS", "unknown"; "-" for kNotJudged.
const char* VolumeKindName(VolumeKind kind);

// The kinds the library reads.
inline bool IsFat16Or32(VolumeKind kind) {
  return kind == VolumeKind::kFat16 || kind == VolumeKind::kFat32;
}

// The kinds the commands read: the three FAT widths.
inline bool IsFatKind(VolumeKind kind) { return kind == VolumeKind::kFat12 || IsFat16Or32(kind); }

// Why a volume of this kind is not read, in words for a user: "an exFAT
// volume, not FAT16 or FAT32 (...)". For kUnknown, fatReason (may be null)
// is why its BPB is unusable; startsLikeFat says the sector still starts
// as a FAT boot sector (a damaged one, then), and wholeDisk that it is the
// first sector of what the user named, where no partition table was found
// either.
std::string NotFat16Or32Text(VolumeKind kind, const char* fatReason, bool startsLikeFat,
                             bool wholeDisk);

}  // namespace fatextents::tool
