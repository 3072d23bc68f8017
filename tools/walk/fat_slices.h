// The first FAT's entries a slice at a time: how a slice of entries is read
// and decoded in place (the walk's FAT read, fat_reader.h, reads its slices
// into the model's array so), and a scan that reads each piece into one
// reused page-aligned buffer and hands its bytes on, for `free`, which keeps
// no FAT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fatview/byte_source.h"
#include "fatview/geometry.h"

namespace fatextents::tool {

// The entries of clusters 0 .. clusterCount + 1, or as many as the FAT holds.
std::size_t FatEntryCount(const fatview::Geometry& layout);

// The bytes of the FAT that hold the first count entries.
std::uint64_t FatEntryBytes(const fatview::Geometry& layout, std::uint64_t count);

// Reads FAT12 entries first .. first + n - 1 into slice: the bytes that hold
// them, then decoded two entries in three bytes (first is even, so the
// slice starts on a whole byte).
bool ReadFat12Slice(fatview::ByteSource& source, const fatview::Geometry& layout,
                    std::uint64_t offset, std::uint64_t first, std::uint64_t n,
                    std::uint32_t* slice, std::string* error);

// Entries a slice: small enough to stay in the cache between the read that
// brings them and the passes that decode and count them.
inline constexpr std::size_t kFatSliceEntries = std::size_t{1} << 16;

// Where the bytes of n entries are read into a slice of n words so that
// DecodeFatSlice can make them entries in place: FAT32 entries in place,
// FAT16 entries into the upper half (FAT12: ReadFat12Slice).
std::uint8_t* FatSliceBytes(std::uint32_t* slice, std::size_t n, int fatBits);
// Decodes the n entries read at FatSliceBytes(slice, n, fatBits) into
// slice[0 .. n-1]; FAT32 entries without their top four bits, which it
// returns ORed together (0 for FAT16).
std::uint32_t DecodeFatSlice(std::uint32_t* slice, std::size_t n, int fatBits);

// Reads the first FAT (FatEntryCount(layout) entries) a piece at a time into
// one reused buffer and calls take(entries, first cluster, count) for the
// entries of clusters 2 on, in order: FAT16 and FAT32 entries as stored,
// FAT12 ones decoded into 4-byte little-endian words (EntryForm in
// analysis/free_runs.h). False, with *error ("cannot read the FAT at byte
// N"), when a read fails; the pieces before it were handed on.
bool ScanFat(fatview::ByteSource& source, const fatview::Geometry& layout,
             const std::function<void(const std::uint8_t* entries, std::uint32_t first,
                                      std::size_t count)>& take,
             std::string* error);

}  // namespace fatextents::tool
