// File entry times decoded, and moved to UTC across the ends of days,
// months and years.
#include "exfat/timestamp.h"

#include <gtest/gtest.h>

#include <string>

namespace fatextents::exfat {
namespace {

std::string Text(const DateTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%02d %+d%s", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.centiseconds, t.utcOffsetMinutes,
                t.utcOffsetValid ? "" : "?");
  return text;
}

TEST(ExfatTimestamp, DecodesAsStored) {
  struct Case {
    std::uint32_t timestamp;
    std::uint8_t tenMs;
    std::uint8_t offset;
    const char* local;
    const char* utc;
  };
  const Case cases[] = {
      // The format notes' worked image, written by the FUSE driver in UTC.
      {0x5E236184, 0, 0x80, "2027-01-03 12:12:08.00 +0", "2027-01-03 12:12:08.00 +0"},
      {0x5E236184, 199, 0x80, "2027-01-03 12:12:09.99 +0", "2027-01-03 12:12:09.99 +0"},
      {0x5E236184, 250, 0x80, "2027-01-03 12:12:09.99 +0", "2027-01-03 12:12:09.99 +0"},
      // UTC+1 (4 steps) and UTC-5 (-20 = 0x6C in seven bits).
      {0x5E236184, 0, 0x84, "2027-01-03 12:12:08.00 +60", "2027-01-03 11:12:08.00 +0"},
      {0x5E236184, 0, 0xEC, "2027-01-03 12:12:08.00 -300", "2027-01-03 17:12:08.00 +0"},
      // No valid offset: the time stays local.
      {0x5E236184, 0, 0x04, "2027-01-03 12:12:08.00 +60?", "2027-01-03 12:12:08.00 +60?"},
      // 2024-01-01 00:30:00 at UTC+1: the day, month and year before.
      {(44u << 25) | (1u << 21) | (1u << 16) | (0u << 11) | (30u << 5), 0, 0x84,
       "2024-01-01 00:30:00.00 +60", "2023-12-31 23:30:00.00 +0"},
      // 2024-02-28 23:00 at UTC-2: a leap day after.
      {(44u << 25) | (2u << 21) | (28u << 16) | (23u << 11), 0, 0xF8, "2024-02-28 23:00:00.00 -120",
       "2024-02-29 01:00:00.00 +0"},
      // 2023-12-31 23:45 at UTC-0:15: the next year.
      {(43u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (45u << 5), 0, 0xFF,
       "2023-12-31 23:45:00.00 -15", "2024-01-01 00:00:00.00 +0"},
  };
  for (const Case& c : cases) {
    const DateTime local = DecodeTimestamp(c.timestamp, c.tenMs, c.offset);
    EXPECT_EQ(Text(local), c.local);
    EXPECT_EQ(Text(ToUtc(local)), c.utc);
  }
}

TEST(ExfatTimestamp, ImpossibleDatesAreNotValidAndNotMoved) {
  // Month 0, day 0, February 30, hour 31, second 62: as stored, not valid.
  const std::uint32_t cases[] = {
      (47u << 25) | (0u << 21) | (3u << 16),
      (47u << 25) | (1u << 21) | (0u << 16),
      (47u << 25) | (2u << 21) | (30u << 16),
      (47u << 25) | (1u << 21) | (3u << 16) | (31u << 11),
      (47u << 25) | (1u << 21) | (3u << 16) | 31u,
  };
  for (const std::uint32_t timestamp : cases) {
    const DateTime local = DecodeTimestamp(timestamp, 0, 0x84);
    EXPECT_FALSE(local.IsValid()) << Text(local);
    EXPECT_EQ(Text(ToUtc(local)), Text(local));
  }
}

}  // namespace
}  // namespace fatextents::exfat
