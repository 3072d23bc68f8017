// A directory entry's attributes and times as `files` shows them, in every
// form alike: the attributes as letters, the times as ISO 8601 without an
// offset (a FAT time holds none; an exFAT one has its UTC offset appended
// where that is valid) and to the resolution it is stored in, a field that
// holds no valid value as what it holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ondisk/entry_stamps.h"

namespace fatextents::tool {

// The room any of the Put functions below takes.
inline constexpr std::size_t kStampTextBytes = 64;

// "R-S--A": R, H, S, V, D and A for DIR_Attr's read-only, hidden, system,
// volume-label, directory and archive bits, each letter where its bit is
// set and "-" where not: 6 bytes. The two top bits are in the byte alone.
char* PutAttributeLetters(char* out, std::uint8_t attributes);

// Each writes at out and returns the end, out itself when the entry holds
// nothing there (every field of the time 0: never set):
//   modified  "2024-05-01T12:34:56"     (DIR_WrtDate, DIR_WrtTime: 2 s steps)
//   created   "2024-05-01T12:34:57.25"  (DIR_CrtDate, DIR_CrtTime, DIR_CrtTimeTenth)
//   accessed  "2024-05-01"              (DIR_LstAccDate: a date only)
// A field out of range (month 13, 30 February, 24:00, 62 seconds, a tenth
// over 199) makes the whole "invalid: date 0x0000 time 0xbf7d" (and
// " tenth 0xc8"), the fields as stored, rather than a date that never was.
// An exFAT entry's (stamps.exFat): each time with its time of day, the
// create and modified ones to the hundredth (their 10 ms increments), and
// its UTC offset where that is valid, "2024-05-01T12:34:57.25+01:00",
// "2024-05-01T12:34:56"; "invalid: date 0x0000 time 0xbf7d 10ms 0xc8 utc
// 0x84" (accessed without the 10ms) when a field is out of range; nothing
// when the timestamp, its increment and its offset are all 0.
char* PutModified(char* out, const EntryStamps& stamps);
char* PutCreated(char* out, const EntryStamps& stamps);
char* PutAccessed(char* out, const EntryStamps& stamps);

}  // namespace fatextents::tool
