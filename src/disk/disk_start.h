// What the start of a disk holds: a volume of its own (a bare FAT, exFAT or
// NTFS volume, or a boot sector of no known kind), or a partition table,
// read in full.
#pragma once

#include <cstddef>
#include <string>

#include "disk/partition_table.h"
#include "disk/volume_kind.h"
#include "fatview/byte_source.h"

namespace fatextents::tool {

// The bytes of the disk's start read at once: the MBR or boot sector, and
// LBA 1 where a GPT header lies for 512- and for 4096-byte sectors.
inline constexpr std::size_t kDiskHeadBytes = 8192;

struct DiskStart {
  // What sector 0 holds as a boot sector; kNotJudged when it holds a
  // partition table.
  VolumeKind kind = VolumeKind::kNotJudged;
  const char* fatReason = nullptr;  // kUnknown: why the BPB is unusable
  bool startsLikeFat = false;       // kUnknown: still a FAT boot sector's start
  PartitionTable table;             // kind kNone when sector 0 holds no table
};

// Reads the first kDiskHeadBytes of the disk (fewer when it is shorter) in
// one read and judges sector 0: a usable FAT BPB, an exFAT or NTFS name,
// else an MBR (GPT behind a protective one) read in full (ReadMbr, ReadGpt:
// its partitions not yet judged), else a boot sector of no known kind.
// False, with *error, when the disk is shorter than a sector or its start
// cannot be read.
bool ReadDiskStart(fatview::ByteSource& disk, const DiskShape& shape, DiskStart* start,
                   std::string* error);

}  // namespace fatextents::tool
