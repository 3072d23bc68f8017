// The MBR partition table: four entries in sector 0, and the logical
// partitions of an extended one, each in an extended boot record (EBR) of
// its own that also links to the next EBR of the chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/partition_table.h"
#include "fatview/byte_source.h"

namespace fatextents::tool {

// Byte offsets in an MBR or EBR sector, and in each of its 16-byte entries.
inline constexpr std::size_t kMbrPartitionEntries = 446;
inline constexpr std::size_t kMbrEntryBytes = 16;
inline constexpr std::size_t kMbrEntryCount = 4;
inline constexpr std::size_t kMbrSignature = 510;  // 0x55 0xAA
inline constexpr std::size_t kMbrBytes = 512;
inline constexpr std::size_t kPeStatus = 0;        // 0x80 active, 0x00 not
inline constexpr std::size_t kPeType = 4;          // the partition type code
inline constexpr std::size_t kPeFirstLba = 8;      // 4 bytes
inline constexpr std::size_t kPeSectorCount = 12;  // 4 bytes

inline constexpr std::uint8_t kMbrTypeGptProtective = 0xEE;

// The most logical partitions read from one extended partition: a longer
// chain is taken for a damaged one.
inline constexpr unsigned kMaxLogicalPartitions = 128;

// The entries in use (a type and a sector count) of sector 0 (kMbrBytes)
// when it has the shape of an MBR: the signature, and every entry's status
// 0x00 or 0x80; -1 when it has not. A FAT boot sector also ends in the
// signature and often has zeros where the entries would be, so the caller
// asks whether it holds a usable BPB first.
int MbrEntriesInUse(const std::uint8_t* sector);

// Whether an MBR is the protective one of a GPT: an entry of type 0xEE.
bool IsProtectiveMbr(const std::uint8_t* sector);

// Reads the MBR in sector (kMbrBytes, sector 0 of disk) into *table: its
// partitions in use, the logical ones of every extended partition (one read
// of an EBR each; the chain is followed at most kMaxLogicalPartitions steps,
// and stops where it leaves its extended partition, runs in a circle or
// leaves the disk, saying so in table->problems), then CheckPartitions.
// table->sectorBytes and diskBytes must be set.
void ReadMbr(fatview::ByteSource& disk, const std::uint8_t* sector, PartitionTable* table);

}  // namespace fatextents::tool
