// The attributes and the times a short directory entry stores, as it stores
// them: FAT dates count years from 1980 (bits 15-9), months (8-5) and days
// (4-0); times hours (15-11), minutes (10-5) and seconds in steps of two
// (4-0), in local time of no stated zone. DIR_CrtTimeTenth adds 0 to 199
// hundredths of a second to the creation time.
//
// An exFAT File entry's times share that layout (its 32-bit timestamps hold
// the FAT time in bits 0-15 and the FAT date in bits 16-31); the create and
// last-modified times each have a 10 ms increment (0 to 199), the
// last-accessed time a time of day too, and every one a UTC offset byte:
// bits 0-6 a signed count of 15 minutes, bit 7 set when it is valid.
#pragma once

#include <cstdint>

#include "ondisk/byte_order.h"
#include "ondisk/dir_entry_fields.h"

namespace fatextents {

inline constexpr std::uint32_t kDirCrtTimeTenth = 13;
inline constexpr std::uint32_t kDirCrtTime = 14;
inline constexpr std::uint32_t kDirCrtDate = 16;
inline constexpr std::uint32_t kDirLstAccDate = 18;
inline constexpr std::uint32_t kDirWrtTime = 22;
inline constexpr std::uint32_t kDirWrtDate = 24;

struct EntryStamps {
  std::uint8_t attributes = 0;     // DIR_Attr
  std::uint8_t createdTenth = 0;   // DIR_CrtTimeTenth
  std::uint16_t createdTime = 0;   // DIR_CrtTime
  std::uint16_t createdDate = 0;   // DIR_CrtDate
  std::uint16_t accessedDate = 0;  // DIR_LstAccDate
  std::uint16_t modifiedTime = 0;  // DIR_WrtTime
  std::uint16_t modifiedDate = 0;  // DIR_WrtDate
  // Set for an exFAT File entry, whose attributes are the low byte of
  // FileAttributes and whose times carry the fields below as well.
  bool exFat = false;
  std::uint8_t modifiedTenth = 0;      // LastModified10msIncrement
  std::uint16_t accessedTime = 0;      // LastAccessedTimestamp bits 0-15
  std::uint8_t createdUtcOffset = 0;   // CreateUtcOffset
  std::uint8_t modifiedUtcOffset = 0;  // LastModifiedUtcOffset
  std::uint8_t accessedUtcOffset = 0;  // LastAccessedUtcOffset
};

// The stamps of the 32-byte short entry at e.
inline EntryStamps LoadEntryStamps(const std::uint8_t* e) {
  EntryStamps s;
  s.attributes = e[kDirAttr];
  s.createdTenth = e[kDirCrtTimeTenth];
  s.createdTime = LoadLe16(e + kDirCrtTime);
  s.createdDate = LoadLe16(e + kDirCrtDate);
  s.accessedDate = LoadLe16(e + kDirLstAccDate);
  s.modifiedTime = LoadLe16(e + kDirWrtTime);
  s.modifiedDate = LoadLe16(e + kDirWrtDate);
  return s;
}

}  // namespace fatextents
