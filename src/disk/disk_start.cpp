// Judging sector 0 of a disk and reading its partition table.
#include "disk/disk_start.h"

#include <algorithm>
#include <vector>

#include "disk/gpt.h"
#include "disk/mbr.h"

namespace fatextents::tool {

static_assert(kDiskHeadBytes >= kGptHeadBytes && kDiskHeadBytes >= kJudgedBootBytes);

bool ReadDiskStart(fatview::ByteSource& disk, const DiskShape& shape, DiskStart* start,
                   std::string* error) {
  *start = DiskStart{};
  if (shape.bytes < kMbrBytes) {
    *error = "shorter than a boot sector (" + std::to_string(kMbrBytes) + " bytes)";
    return false;
  }
  const auto headBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(shape.bytes, kDiskHeadBytes));
  std::vector<std::uint8_t> head(headBytes);
  if (!disk.ReadAt(0, head.data(), head.size())) {
    *error = "cannot read its first sectors";
    return false;
  }
  // A FAT boot sector ends in the MBR's signature too: a usable BPB comes
  // first, as the volume opens without a table. exFAT and NTFS have names.
  start->kind = JudgeBootSector(head.data(), &start->fatReason);
  if (start->kind != VolumeKind::kUnknown) {
    return true;
  }
  // Partition entries in use before a jump instruction: some MBR boot code
  // starts with one too.
  const int inUse = MbrEntriesInUse(head.data());
  if (inUse > 0 || (inUse == 0 && !StartsLikeFatBootSector(head.data()))) {
    start->kind = VolumeKind::kNotJudged;
    start->fatReason = nullptr;
    start->table.diskBytes = shape.bytes;
    start->table.sectorBytes = shape.sectorBytes;
    if (IsProtectiveMbr(head.data())) {
      ReadGpt(disk, head.data(), head.size(), &start->table);
    } else {
      ReadMbr(disk, head.data(), &start->table);
    }
    return true;
  }
  start->startsLikeFat = StartsLikeFatBootSector(head.data());
  return true;
}

}  // namespace fatextents::tool
