// One live directory entry as the FAT view lists it (neither free nor a
// long-name part nor the end mark), and the decoding of a short entry into
// it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fatview/geometry.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/entry_stamps.h"

namespace fatextents::fatview {

struct DirEntry {
  std::uint8_t name[kDirNameBytes] = {};  // DIR_Name as stored, a first byte 0x05 read as 0xE5
  std::string shortName;                  // "NAME.EXT" / "NAME" as the entry holds it, no padding
  std::string longName;                   // UTF-8 from the VFAT long-name entries; empty when none
  // When longName could not spell every unit of the long name (a surrogate
  // without its partner became U+FFFD): its UTF-16 units as stored, up to
  // the terminator, valid while the listing's visit of this entry runs.
  // Empty otherwise, as for nearly every name.
  std::span<const std::uint16_t> lossyLongNameUnits;
  std::uint8_t attributes = 0;
  std::uint8_t ntCaseFlags = 0;    // DIR_NTRes: 0x08 name in lower case, 0x10 extension
  std::uint32_t firstCluster = 0;  // FAT32: HI:LO; FAT12/16: LO
  std::uint32_t fileSize = 0;
  EntryStamps stamps;  // the attributes and times as stored
  // A free (deleted) entry, visited only when the listing asks for them: its
  // first byte (0xE5 as stored, the name's own first byte lost) is read as
  // '?', and it has no long name.
  bool free = false;
  bool IsDirectory() const { return (attributes & kAttrDirectory) != 0; }
  bool IsVolumeLabel() const { return (attributes & kAttrVolumeId) != 0; }
  bool IsDotEntry() const { return name[0] == '.'; }
  // The long name when there is one, else the short name.
  const std::string& DisplayName() const { return longName.empty() ? shortName : longName; }
  // The short name with DIR_NTRes's lower-case flags applied to A to Z: how a
  // system shows an entry that has no long name ("readme.txt").
  std::string CaseFlaggedShortName() const;
};

// Fills every field of *entry but longName from the 32-byte short entry at
// e, on a volume of the given type (DIR_FstClusHI counts on FAT32 only). The
// strings keep their storage from one entry to the next.
void DecodeShortEntry(const std::uint8_t* e, FatType type, DirEntry* entry);

}  // namespace fatextents::fatview
