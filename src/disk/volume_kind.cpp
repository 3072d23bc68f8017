// Judging a boot sector.
#include "disk/volume_kind.h"

#include <cstring>

#include "fatview/geometry.h"
#include "ondisk/boot_sector_fields.h"

namespace fatextents::tool {
namespace {

// Sorts a boot sector into a VolumeKind and puts the verdict into words. JudgeBootSector tries the
// exFAT and NTFS names, then leaves the FAT decision to the geometry code, whose reason for
// refusing can be passed on to NotFat16Or32Text. This assertion ties the two sizes together:
// callers supply kJudgedBootBytes bytes, which must cover what the geometry code needs.
static_assert(kJudgedBootBytes >= fatview::kGeometryBootBytes);

// BS_OEMName is where exFAT and NTFS write their names instead of a maker's.
constexpr char kExFatName[] = "EXFAT   ";
// Padded with blanks to the full width of the field, since the whole field is compared.
constexpr char kNtfsName[] = "NTFS    ";

bool HasName(const std::uint8_t* sector, const char* name) {
  // An exact comparison of bytes, including case and blanks; memcmp is used because the field has
  // no terminating zero.
  return std::memcmp(sector + kBsOemName, name, kOemNameBytes) == 0;
}

}  // namespace

VolumeKind JudgeBootSector(const std::uint8_t* sector, const char** fatReason) {
  // The names first: an exFAT boot sector has zeros where the BPB would be,
  // and an NTFS one a BPB that may pass for FAT's.
  if (HasName(sector, kExFatName)) {
    return VolumeKind::kExFat;
  }
  if (HasName(sector, kNtfsName)) {
    return VolumeKind::kNtfs;
  }
  fatview::Geometry geometry;
  const char* reason = fatview::GeometryFromBootSector(sector, &geometry);
  // A null reason means success, and only then is geometry used below.
  if (reason != nullptr) {
    // The reason is optional: JudgePartitions leaves the argument out and needs only the kind.
    if (fatReason != nullptr) {
      *fatReason = reason;
    }
    return VolumeKind::kUnknown;
  }
  switch (geometry.type) {
    case fatview::FatType::kFat12:
      return VolumeKind::kFat12;
    case fatview::FatType::kFat16:
      return VolumeKind::kFat16;
    case fatview::FatType::kFat32:
      return VolumeKind::kFat32;
  }
  // Reached only if the type is none of the three listed; the function still has to return a
  // value.
  return VolumeKind::kUnknown;
}

bool StartsLikeFatBootSector(const std::uint8_t* sector) {
  // EB is a short jump with a one-byte distance, so byte 1 may be anything and 90, a no-op, fills
  // byte 2. E9 takes a two-byte distance, which leaves no fixed byte to test after it.
  return (sector[0] == 0xEB && sector[2] == 0x90) || sector[0] == 0xE9;
}

const char* VolumeKindName(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::kFat12:
      return "FAT12";
    case VolumeKind::kFat16:
      return "FAT16";
    case VolumeKind::kFat32:
      return "FAT32";
    case VolumeKind::kExFat:
      return "exFAT";
    case VolumeKind::kNtfs:
      return "NTFS";
    case VolumeKind::kUnknown:
      return "unknown";
    case VolumeKind::kNotJudged:
      break;
  }
  return "-";
}

std::string NotFat16Or32Text(VolumeKind kind, const char* fatReason, bool startsLikeFat,
                             bool wholeDisk) {
  constexpr const char* kOnlyFat = " (fatextents reads FAT16 and FAT32 volumes only)";
  switch (kind) {
    case VolumeKind::kExFat:
      return std::string("an exFAT volume, not FAT16 or FAT32") + kOnlyFat;
    case VolumeKind::kNtfs:
      return std::string("an NTFS volume, not FAT16 or FAT32") + kOnlyFat;
    case VolumeKind::kFat12:
    case VolumeKind::kFat16:
    case VolumeKind::kFat32:
    case VolumeKind::kNotJudged:
    case VolumeKind::kUnknown:
      break;
  }
  // Building a std::string from a null pointer is undefined, so a missing reason gets words of its
  // own.
  const std::string reason = fatReason != nullptr ? fatReason : "no usable BPB";
  // Tested before the general text, so a damaged FAT volume is not called an unknown boot sector.
  if (startsLikeFat) {
    return "not a FAT16/FAT32 volume: a damaged FAT boot sector (" + reason + ")";
  }
  return std::string("not a FAT16/FAT32 volume: an unknown boot sector, with no usable FAT BPB (") +
         reason + "), no exFAT or NTFS name" + (wholeDisk ? " and no partition table" : "");
}

}  // namespace fatextents::tool
