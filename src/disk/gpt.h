// The GUID partition table: a header at LBA 1 (of 512- or 4096-byte logical
// sectors), checked by its CRC-32, and an array of entries it points to,
// checked by another. Only the primary header is read: a damaged one is
// reported, not mended from the backup at the end of the disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/partition_table.h"
#include "fatview/byte_source.h"

namespace fatextents::tool {

// Byte offsets in the GPT header.
inline constexpr std::size_t kGptSignature = 0;  // "EFI PART"
inline constexpr std::size_t kGptHeaderSize = 12;
inline constexpr std::size_t kGptHeaderCrc32 = 16;
inline constexpr std::size_t kGptMyLba = 24;
inline constexpr std::size_t kGptFirstUsableLba = 40;
inline constexpr std::size_t kGptLastUsableLba = 48;
inline constexpr std::size_t kGptPartitionEntryLba = 72;
inline constexpr std::size_t kGptNumberOfPartitionEntries = 80;
inline constexpr std::size_t kGptSizeOfPartitionEntry = 84;
inline constexpr std::size_t kGptPartitionEntryArrayCrc32 = 88;
inline constexpr std::size_t kGptHeaderMinBytes = 92;

// Byte offsets in a GPT partition entry.
inline constexpr std::size_t kGptEntryTypeGuid = 0;
inline constexpr std::size_t kGptEntryStartingLba = 32;
inline constexpr std::size_t kGptEntryEndingLba = 40;
inline constexpr std::size_t kGptEntryMinBytes = 128;

// Bounds on what a header may ask to be read: an entry array of at most
// 1 MiB (the usual one is 128 entries of 128 bytes, 16 KiB), entries of at
// most 4 KiB.
inline constexpr std::uint64_t kMaxGptEntryArrayBytes = std::uint64_t{1} << 20;
inline constexpr std::uint32_t kMaxGptEntryBytes = 4096;

// The bytes of the disk's start that hold LBA 1 for either sector size.
inline constexpr std::size_t kGptHeadBytes = 4096 + 512;

// The logical sector size of the GPT whose header signature is at LBA 1 of
// head (the disk's first headBytes bytes): 512 or 4096; 0 when neither place
// holds one.
std::uint32_t FindGptSectorBytes(const std::uint8_t* head, std::size_t headBytes);

// Reads the GPT whose header is at LBA 1 of head into *table, with one read
// of its entry array: the entries in use, then CheckPartitions. A header
// that fails a check (its CRC, its place, sizes past the bounds above or
// past the disk) or an entry array whose CRC does not match leaves no
// partition and says why in table->problems. table->diskBytes must be set;
// table->sectorBytes is set here.
void ReadGpt(fatview::ByteSource& disk, const std::uint8_t* head, std::size_t headBytes,
             PartitionTable* table);

}  // namespace fatextents::tool
