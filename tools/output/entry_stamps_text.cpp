// Attributes and FAT and exFAT times as text.
#include "output/entry_stamps_text.h"

#include <cstring>
#include <string_view>

namespace fatextents::tool {
namespace {

// Two decimal digits of value (under 100), from a table: `files` puts a
// dozen an entry.
char* PutTwo(char* out, unsigned value) {
  // One pair for each value from 00 to 99, so value 7 copies the two bytes at offset 14, "07". A
  // value of 100 or more would read past the table.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(out, kPairs + std::size_t{2} * value, 2);
  return out + 2;
}

// value in digits digits, 2 (under 100) or 4 (under 10000).
char* PutDigits(char* out, unsigned value, int digits) {
  // The upper pair goes first: 2024 puts "20", then 2024 % 100 puts "24".
  if (digits == 4) {
    out = PutTwo(out, value / 100);
  }
  return PutTwo(out, value % 100);
}

char* PutHex(char* out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '0';
  *out++ = 'x';
  // Filled from the last digit back, since value gives up its low four bits first; leading zeros
  // are kept, so 0x21 in 4 digits is "0x0021".
  for (int k = digits - 1; k >= 0; --k) {
    out[k] = kHex[value & 15];
    value >>= 4;
  }
  return out + digits;
}

// No terminating zero is written: the returned end is the only mark of where the text stops.
char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The year since 1980 is in the top 7 bits, the month in the next 4 and the day in the low 5. A
// date of 0 has month 0 and is not valid.
bool ValidDate(std::uint16_t date) {
  static constexpr unsigned char kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned year = 1980u + (date >> 9);
  const unsigned month = (date >> 5) & 15u;
  const unsigned day = date & 31u;
  if (month < 1 || month > 12 || day < 1) {
    return false;
  }
  // Years run from 1980 to 2107, so the century rule matters once: 2000 is a leap year, 2100 is
  // not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1u : 0u);
}

// The low five bits count steps of two seconds: 29 is 58 seconds, while 30 and 31 would give 60
// and 62.
bool ValidTime(std::uint16_t time) {
  return (time >> 11) <= 23 && ((time >> 5) & 63u) <= 59 && (time & 31u) <= 29;
}

// "2024-05-01"
char* PutDate(char* out, std::uint16_t date) {
  out = PutDigits(out, 1980u + (date >> 9), 4);
  *out++ = '-';
  out = PutDigits(out, (date >> 5) & 15u, 2);
  *out++ = '-';
  return PutDigits(out, date & 31u, 2);
}

// "T12:34:", the seconds left to the caller.
char* PutHoursAndMinutes(char* out, std::uint16_t time) {
  *out++ = 'T';
  out = PutDigits(out, time >> 11, 2);
  *out++ = ':';
  out = PutDigits(out, (time >> 5) & 63u, 2);
  *out++ = ':';
  return out;
}

// A null time leaves out the time part, for a FAT access date, which has none.
char* PutInvalid(char* out, std::uint16_t date, const std::uint16_t* time) {
  out = PutText(out, "invalid: date ");
  out = PutHex(out, date, 4);
  if (time != nullptr) {
    out = PutText(out, " time ");
    out = PutHex(out, *time, 4);
  }
  return out;
}

// exFAT: the UTC offset where its byte says it is valid, "+01:00" or
// "-04:30" (bits 0-6 a signed count of 15 minutes).
char* PutUtcOffset(char* out, std::uint8_t offset) {
  if ((offset & 0x80u) == 0) {
    return out;
  }
  // The low seven bits are a two's complement number: 0x84 gives 4 steps, "+01:00", and 0xEE gives
  // 110 - 128 = -18 steps, 270 minutes, "-04:30".
  const int steps = (offset & 0x40u) != 0 ? static_cast<int>(offset & 0x7Fu) - 128
                                          : static_cast<int>(offset & 0x7Fu);
  const unsigned minutes = static_cast<unsigned>(steps < 0 ? -steps : steps) * 15u;
  *out++ = steps < 0 ? '-' : '+';
  out = PutDigits(out, minutes / 60, 2);
  *out++ = ':';
  return PutDigits(out, minutes % 60, 2);
}

// An exFAT timestamp (the FAT date and time, a 10 ms increment where
// withTenth, a UTC offset), or nothing when every field is 0; fields out
// of range make "invalid: date 0x.... time 0x.... 10ms 0x.. utc 0x..".
char* PutExFatTime(char* out, std::uint16_t date, std::uint16_t time, bool withTenth,
                   std::uint8_t tenth, std::uint8_t offset) {
  // Must come before the range checks, which would call a date of 0 invalid. An offset alone, with
  // the rest 0, is therefore shown as invalid.
  if (date == 0 && time == 0 && tenth == 0 && offset == 0) {
    return out;
  }
  if (!ValidDate(date) || !ValidTime(time) || tenth > 199) {
    out = PutInvalid(out, date, &time);
    if (withTenth) {
      out = PutText(out, " 10ms ");
      out = PutHex(out, tenth, 2);
    }
    // The longest text made here, 51 bytes with the 10ms part, fits in kStampTextBytes.
    out = PutText(out, " utc ");
    return PutHex(out, offset, 2);
  }
  out = PutDate(out, date);
  out = PutHoursAndMinutes(out, time);
  // An increment of 100 or more carries one second: 28 steps and 125 make 57 seconds and ".25".
  // The highest sum is 58 + 1 = 59, so no minute carry is needed.
  out = PutDigits(out, (time & 31u) * 2 + tenth / 100u, 2);
  if (withTenth) {
    *out++ = '.';
    out = PutDigits(out, tenth % 100u, 2);
  }
  return PutUtcOffset(out, offset);
}

}  // namespace

char* PutAttributeLetters(char* out, std::uint8_t attributes) {
  static constexpr char kLetters[] = "RHSVDA";
  // The letter at index k stands for bit k, so 0x21 gives "R----A".
  for (int bit = 0; bit < 6; ++bit) {
    out[bit] = (attributes & (1u << bit)) != 0 ? kLetters[bit] : '-';
  }
  return out + 6;
}

char* PutModified(char* out, const EntryStamps& s) {
  if (s.exFat) {
    return PutExFatTime(out, s.modifiedDate, s.modifiedTime, true, s.modifiedTenth,
                        s.modifiedUtcOffset);
  }
  if (s.modifiedDate == 0 && s.modifiedTime == 0) {
    return out;
  }
  if (!ValidDate(s.modifiedDate) || !ValidTime(s.modifiedTime)) {
    return PutInvalid(out, s.modifiedDate, &s.modifiedTime);
  }
  out = PutDate(out, s.modifiedDate);
  out = PutHoursAndMinutes(out, s.modifiedTime);
  return PutDigits(out, (s.modifiedTime & 31u) * 2, 2);
}

char* PutCreated(char* out, const EntryStamps& s) {
  if (s.exFat) {
    return PutExFatTime(out, s.createdDate, s.createdTime, true, s.createdTenth,
                        s.createdUtcOffset);
  }
  // The tenth counts here too: with date and time 0 but a tenth set, the entry is shown as
  // invalid, not as empty.
  if (s.createdDate == 0 && s.createdTime == 0 && s.createdTenth == 0) {
    return out;
  }
  if (!ValidDate(s.createdDate) || !ValidTime(s.createdTime) || s.createdTenth > 199) {
    out = PutInvalid(out, s.createdDate, &s.createdTime);
    out = PutText(out, " tenth ");
    return PutHex(out, s.createdTenth, 2);
  }
  out = PutDate(out, s.createdDate);
  out = PutHoursAndMinutes(out, s.createdTime);
  // DIR_CrtTimeTenth counts hundredths of a second, 0 to 199, past the two
  // seconds the time holds.
  out = PutDigits(out, (s.createdTime & 31u) * 2 + s.createdTenth / 100u, 2);
  *out++ = '.';
  return PutDigits(out, s.createdTenth % 100u, 2);
}

char* PutAccessed(char* out, const EntryStamps& s) {
  if (s.exFat) {
    // There is no increment for this time, so 0 is passed, which passes the range check, and the
    // seconds stay even.
    return PutExFatTime(out, s.accessedDate, s.accessedTime, false, 0, s.accessedUtcOffset);
  }
  if (s.accessedDate == 0) {
    return out;
  }
  if (!ValidDate(s.accessedDate)) {
    return PutInvalid(out, s.accessedDate, nullptr);
  }
  return PutDate(out, s.accessedDate);
}

}  // namespace fatextents::tool
