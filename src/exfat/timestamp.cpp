// Timestamps decoded and moved to UTC.
#include "exfat/timestamp.h"

namespace fatextents::exfat {
namespace {

// Unpacks the bit fields of a stored timestamp and shifts the result to UTC. DecodeTimestamp does
// not refuse impossible dates; IsValid tells them apart, and ToUtc relies on it before doing
// calendar arithmetic.
constexpr std::uint8_t kMaxTenMsIncrement = 199;
constexpr std::uint8_t kUtcOffsetValid = 0x80;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool DateTime::IsValid() const {
  // The month is checked before DaysIn, which indexes its table with month - 1.
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(year, month) && hour <= 23 &&
         minute <= 59 && second <= 59;
}

DateTime DecodeTimestamp(std::uint32_t timestamp, std::uint8_t tenMsIncrement,
                         std::uint8_t utcOffset) {
  const int tenMs = tenMsIncrement > kMaxTenMsIncrement ? kMaxTenMsIncrement : tenMsIncrement;
  DateTime t;
  // A stored 29 with increment 199 gives 58 + 1 = 59 seconds; a stored 30 or 31 gives 60 or more,
  // which IsValid refuses.
  t.second = static_cast<int>(timestamp & 0x1Fu) * 2 + tenMs / 100;
  t.centiseconds = tenMs % 100;
  t.minute = static_cast<int>((timestamp >> 5) & 0x3Fu);
  t.hour = static_cast<int>((timestamp >> 11) & 0x1Fu);
  t.day = static_cast<int>((timestamp >> 16) & 0x1Fu);
  t.month = static_cast<int>((timestamp >> 21) & 0x0Fu);
  t.year = 1980 + static_cast<int>(timestamp >> 25);
  t.utcOffsetValid = (utcOffset & kUtcOffsetValid) != 0;
  int steps = utcOffset & 0x7F;
  // Bit 6 is the sign: 0x7C is 124, less 128 is -4, so -60 minutes.
  if ((steps & 0x40) != 0) {
    steps -= 0x80;  // the offset's seven bits are signed
  }
  t.utcOffsetMinutes = steps * 15;
  return t;
}

DateTime ToUtc(const DateTime& local) {
  if (!local.utcOffsetValid || !local.IsValid() || local.utcOffsetMinutes == 0) {
    return local;
  }
  DateTime t = local;
  // 01:30 at +120 minutes gives -30, which becomes 1410 with dayShift -1: 23:30 the day before.
  int minutes = t.hour * 60 + t.minute - t.utcOffsetMinutes;
  int dayShift = 0;
  while (minutes < 0) {
    minutes += 24 * 60;
    --dayShift;
  }
  while (minutes >= 24 * 60) {
    minutes -= 24 * 60;
    ++dayShift;
  }
  t.hour = minutes / 60;
  t.minute = minutes % 60;
  // An offset is at most 16 hours: the day moves by one at most.
  if (dayShift < 0 && --t.day == 0) {
    if (--t.month == 0) {
      t.month = 12;
      --t.year;
    }
    // Month and year have already stepped back, so 1 March 2024 becomes 29 February.
    t.day = DaysIn(t.year, t.month);
  } else if (dayShift > 0 && ++t.day > DaysIn(t.year, t.month)) {
    t.day = 1;
    if (++t.month == 13) {
      t.month = 1;
      ++t.year;
    }
  }
  // With the offset at zero, a second ToUtc changes nothing.
  t.utcOffsetMinutes = 0;
  return t;
}

}  // namespace fatextents::exfat
