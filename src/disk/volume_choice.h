// Where in what the user named the FAT volume a command opens lies: the
// whole of it, a partition of its table, or the bytes from an offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "disk/partition_table.h"
#include "fatview/byte_source.h"

namespace fatextents::tool {

// What the user asked for; neither: the whole of it when it is a FAT volume,
// else the one FAT (FAT12, FAT16 or FAT32) partition of its table.
struct VolumeRequest {
  std::optional<unsigned> partition;                   // as PartitionTable numbers them
  std::optional<std::uint64_t> offset = std::nullopt;  // bytes from the start
  // exFAT volumes are taken as well (the command reads them; the library
  // does not).
  bool exFat = false;
};

// Where the FAT volume lies, in bytes from the start of what the user named.
struct VolumeLocation {
  std::optional<unsigned> partition;  // none for a bare volume and for an offset
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Finds the volume of the request. An offset is taken as given, with no
// read (it must lie before the end); otherwise the disk's start is read
// (ReadDiskStart). A bare volume must be a FAT one; a partition must
// be in a table without damage and not be an extended one. Without a
// partition asked for, every partition's boot sector is read
// (JudgePartitions) and the one FAT partition taken. False, with
// *error, otherwise: words for a user that do not name the disk (the caller
// puts its name in front), and, when no partition could be taken on its
// own, the partition list after a line break.
bool ChooseVolume(fatview::ByteSource& disk, const DiskShape& shape, const VolumeRequest& request,
                  VolumeLocation* location, std::string* error);

}  // namespace fatextents::tool
