// The disk room: partition tables of whole-disk images and block devices,
// read with no I/O of their own (every byte through a ByteSource) and never
// past the end of the disk. An MBR (mbr.h) with its primary partitions and
// the logical ones in the chain of extended boot records, or a GPT (gpt.h)
// behind its protective MBR; what each partition holds (volume_kind.h), its
// type's usual name (type_names.h), the list as text (partition_listing.h)
// and the choice of the FAT volume a command opens (volume_choice.h).
// The library binds a partition of a disk with it, and the command reads
// its tables with it: it keeps the command's namespace, fatextents::tool.
// Below platform/posix; above fatview, whose ByteSource it reads.
//
// This header: the partition list that every table reads into, and its
// checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/guid.h"
#include "disk/volume_kind.h"
#include "fatview/byte_source.h"

namespace fatextents::tool {

enum class TableKind { kNone, kMbr, kGpt };

// What the table reader knows of the disk before it reads it.
struct DiskShape {
  std::uint64_t bytes = 0;  // the size of the disk
  // The logical sector size the device reports; 512 for an image file. An
  // MBR counts in these; a GPT's own place (LBA 1) says its sector size.
  std::uint32_t sectorBytes = 512;
};

struct Partition {
  // As Linux numbers them: MBR primary partitions 1-4 by their slot,
  // logical ones from 5 in the order of the chain; GPT entries by their slot
  // in the entry array, from 1.
  unsigned number = 0;
  std::uint64_t firstSector = 0;  // in the table's logical sectors
  std::uint64_t sectorCount = 0;
  std::uint8_t mbrType = 0;  // MBR: the type code
  Guid gptType;              // GPT: the type GUID
  // MBR: an extended partition, which holds logical ones and no volume.
  bool extended = false;
  // MBR: the number of the extended partition a logical one lies in; 0 for
  // a primary partition.
  unsigned container = 0;
  VolumeKind holds = VolumeKind::kNotJudged;  // JudgePartitions
};

struct PartitionTable {
  TableKind kind = TableKind::kNone;
  std::uint32_t sectorBytes = 512;
  std::uint64_t diskBytes = 0;
  std::vector<Partition> partitions;  // by number
  // Damage found, one sentence each: a table with any is not used to open a
  // volume, as what it says of one partition may hold for another.
  std::vector<std::string> problems;

  std::uint64_t DiskSectors() const { return diskBytes / sectorBytes; }
  // Byte offset and length of a partition, saturated at the largest value
  // (only a partition that runs past the end of the disk comes near it).
  std::uint64_t OffsetOf(const Partition& partition) const;
  std::uint64_t LengthOf(const Partition& partition) const;
  // The partition of that number; null when there is none.
  const Partition* Find(unsigned number) const;
};

// "MBR", "GPT"; "none".
const char* TableKindName(TableKind kind);

// Adds to table->problems what is wrong with its partitions as a whole: a
// partition that starts on sector 0 (the table's own) or runs past the end
// of the disk, two that overlap (primary ones among themselves, logical ones
// among themselves), a logical one outside its extended partition. The
// table readers call it once they have read every entry.
void CheckPartitions(PartitionTable* table);

// Reads the boot sector of every partition that is not an extended one and
// lies on the disk, and sets what it holds; one read of kJudgedBootBytes
// each. A partition whose boot sector cannot be read holds kUnknown.
void JudgePartitions(fatview::ByteSource& disk, PartitionTable* table);

}  // namespace fatextents::tool
