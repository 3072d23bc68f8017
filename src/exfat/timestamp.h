// The times of a File entry decoded: a 32-bit timestamp in local time (two
// second steps), the 10 ms increment that refines it, and the offset of that
// local time from UTC.
#pragma once

#include <cstdint>

namespace fatextents::exfat {

struct DateTime {
  int year = 1980;
  int month = 1;         // 1..12 on a sound entry; as stored otherwise
  int day = 1;           // 1..31 on a sound entry
  int hour = 0;          // 0..23
  int minute = 0;        // 0..59
  int second = 0;        // 0..59, the increment's whole seconds added
  int centiseconds = 0;  // 0..99, from the increment
  bool utcOffsetValid = false;
  int utcOffsetMinutes = 0;  // local time minus UTC, in 15-minute steps

  // The fields make a date and time that exist (the day within its month).
  bool IsValid() const;
};

// Decodes a timestamp (bits 0-4 seconds/2, 5-10 minute, 11-15 hour, 16-20
// day, 21-24 month, 25-31 year - 1980), its 10 ms increment (0..199; 0 for
// the last-accessed time, which has none) and its UTC offset (bits 0-6 a
// signed count of 15 minutes, bit 7 set when it is valid). An increment
// past 199 counts as 199.
DateTime DecodeTimestamp(std::uint32_t timestamp, std::uint8_t tenMsIncrement,
                         std::uint8_t utcOffset);

// The same instant in UTC when the offset is valid (the fields moved by the
// offset, across day, month and year ends); unchanged when it is not.
DateTime ToUtc(const DateTime& local);

}  // namespace fatextents::exfat
