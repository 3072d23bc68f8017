// Directory entries crafted byte by byte, VFAT long-name entries above all,
// for writing into a CraftedVolume (crafted_volume.h) or any 32-byte slots.
//
//   std::vector<RawEntry> entries = LongNameEntries(u"Long File Name.txt", "LONGFI~1TXT");
//   entries.push_back(ShortEntry("LONGFI~1TXT", kAttrArchive, 5, 100));
//   entries[0][13] ^= 1;                       // spoil a checksum, swap two, ...
//   WriteEntries(volume, kRoot, 0, entries);   // slot 0 onwards, across clusters
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/crafted_volume.h"

namespace fatextents::testing {

using RawEntry = std::array<std::uint8_t, 32>;

// The long-name entries of a name, in on-disk order (the last piece first,
// its ordinal with 0x40), each with the checksum of name11. The name is
// terminated with 0x0000 and padded with 0xFFFF as a FAT driver writes it.
std::vector<RawEntry> LongNameEntries(std::u16string_view name, const char* name11);

// A short entry, as MakeDirEntry but as a RawEntry.
RawEntry ShortEntry(const char* name11, std::uint8_t attributes, std::uint32_t firstCluster,
                    std::uint32_t size = 0);

// The checksum over an 11-byte DIR_Name, computed here independently of the
// library's.
std::uint8_t LongNameChecksum(const char* name11);

// Writes entries into consecutive slots of a directory from slot index first:
// the FAT16 root region, or a chain (the FAT32 root for kRoot) followed
// through the crafted FAT from one cluster to the next.
void WriteEntries(CraftedVolume& volume, std::uint32_t dirCluster, std::size_t first,
                  const std::vector<RawEntry>& entries);

}  // namespace fatextents::testing
