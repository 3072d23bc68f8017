// A File directory entry set (a File entry, its Stream Extension, its File
// Name entries and any others) decoded into what it says about one file or
// directory, with what is wrong in it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "exfat/boot_region.h"
#include "exfat/problems.h"
#include "exfat/upcase_table.h"
#include "ondisk/exfat_fields.h"

namespace fatextents::exfat {

// The File entry's times as stored. A timestamp packs seconds/2 (bits 0-4),
// minute, hour, day, month and year-1980 (bits 25-31); a 10 ms increment
// (0..199) adds up to 1.99 s; a UTC offset holds signed 15-minute steps in
// bits 0-6, valid when bit 7 is set.
struct Timestamps {
  std::uint32_t create = 0;
  std::uint32_t lastModified = 0;
  std::uint32_t lastAccessed = 0;
  std::uint8_t create10msIncrement = 0;
  std::uint8_t lastModified10msIncrement = 0;
  std::uint8_t createUtcOffset = 0;
  std::uint8_t lastModifiedUtcOffset = 0;
  std::uint8_t lastAccessedUtcOffset = 0;
};

// DecodeFileSet sets each field afresh, one by one: a field added here is
// added there.
struct FileEntry {
  std::string name;  // UTF-8; U+FFFD for a surrogate without its partner
  // The name's units as stored, as many as NameLength says and the File
  // Name entries hold: the name's exact form when nameLossy. Empty for an
  // ASCII name when DecodeFileSet was told asciiUnits false.
  std::vector<std::uint16_t> nameUnits;
  bool nameLossy = false;
  std::uint16_t attributes = 0;
  Timestamps times;
  std::uint64_t dataLength = 0;
  std::uint64_t validDataLength = 0;
  std::uint32_t firstCluster = 0;
  bool noFatChain = false;
  std::uint8_t secondaryCount = 0;  // as the File entry says
  std::uint16_t setChecksum = 0;    // as stored
  std::uint16_t nameHash = 0;       // as stored
  // The File entry's slot in its directory (its byte offset / 32).
  std::uint64_t entryIndex = 0;
  // False when the set is not to be read as a file: no Stream Extension
  // first, or an unknown critical secondary. Its other fields are then
  // what could be decoded.
  bool usable = true;
  Problems problems;

  bool IsDirectory() const { return (attributes & kAttrDirectory) != 0; }
};

// Decodes a File entry set: set holds the File entry and the first of the
// secondaries that followed it in use, (1 + n) * 32 bytes, n at most 18;
// secondariesFound counts all of those (up to its SecondaryCount), fewer
// than SecondaryCount when the set was cut short. upcase gives the name
// hash. setChecksum, when given, is SetChecksum(set), worked out before
// (with its neighbours', SetChecksums); nameHash likewise the hash of the
// bytes NameHashBytes gives. asciiUnits false leaves nameUnits empty when
// the name is all ASCII (its text then says the same).
void DecodeFileSet(std::span<const std::uint8_t> set, std::uint32_t secondariesFound,
                   const BootRegion& boot, const UpcaseTable& upcase, FileEntry* out,
                   const std::uint16_t* setChecksum = nullptr,
                   const std::uint16_t* nameHash = nullptr, bool asciiUnits = true);

// Room NameHashBytes needs: the most bytes of a name and 32 more, which it
// may write past the name's end.
inline constexpr std::size_t kNameHashBytesRoom = std::size_t{2} * kMaxNameUnits + 32;

// The bytes a set's NameHash is worked out over: the units of its name as
// DecodeFileSet gathers them, up-cased through upcase, each low byte first,
// into bytes (room for kNameHashBytesRoom). Their count, or 0 when the hash
// goes unchecked: no Stream Extension, or a name of no units or not whole.
std::size_t NameHashBytes(std::span<const std::uint8_t> set, const UpcaseTable& upcase,
                          std::uint8_t* bytes);

}  // namespace fatextents::exfat
