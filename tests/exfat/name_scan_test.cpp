// The check of a File Name entry's units, lanes at a time, against the one
// unit at a time definition: every count of units, units of every kind in
// every place, and whatever lies past the name's end ignored.
#include "exfat/name_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "exfat/name_text.h"

namespace fatextents::exfat {
namespace {

// Units that sit on an edge of the check: the control codes' bounds, each
// forbidden char, the same low byte under a high one (which is no match),
// the lanes' sign bit, and the edge of ASCII.
constexpr std::array<std::uint16_t, 24> kEdgeUnits = {
    0x0000, 0x0001, 0x001F, 0x0020, '"',    '*',    '/',    ':',    '<',    '>',    '?',    '\\',
    '|',    'a',    0x007F, 0x0080, 0x012A, 0x017C, 0x8000, 0x802A, 0xFF7C, 0xFF80, 0xFFFF, 0x00FF};

// The most chars the names below take: 17 entries of 15 units.
constexpr std::size_t kMostChars = std::size_t{15} * 17;

struct Expected {
  bool forbidden = false;
  bool ascii = true;
};

// A name of entries, each the count of units given, scanned entry by entry
// and unit by unit.
void CheckName(const std::vector<std::array<std::uint16_t, 16>>& entries,
               const std::vector<std::size_t>& counts) {
  NameScan scan;
  Expected want;
  std::array<char, kMostChars + kNameScanTextPad> text{};
  std::array<char, kMostChars> wantText{};
  std::size_t at = 0;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    // The entry's 30 bytes of name and two more (the array's 16th unit,
    // past the entry's end, which is not to be read).
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t k = 0; k < 16; ++k) {
      bytes[2 * k] = static_cast<std::uint8_t>(entries[e][k] & 0xFF);
      bytes[2 * k + 1] = static_cast<std::uint8_t>(entries[e][k] >> 8);
    }
    scan.Add(bytes.data(), counts[e], at, text.data());
    for (std::size_t k = 0; k < counts[e]; ++k) {
      const std::uint16_t unit = entries[e][k];
      want.forbidden = want.forbidden || IsForbiddenNameUnit(unit);
      want.ascii = want.ascii && unit < 0x80;
      wantText[at + k] = static_cast<char>(unit);
    }
    at += counts[e];
  }
  ASSERT_EQ(scan.forbidden(), want.forbidden);
  ASSERT_EQ(scan.ascii(), want.ascii);
  if (want.ascii) {
    ASSERT_EQ(std::string(text.data(), at), std::string(wantText.data(), at));
  }
}

TEST(ExfatNameScan, EachEdgeUnitInEachPlaceOfEachCount) {
  for (std::size_t n = 0; n <= 15; ++n) {
    for (std::size_t place = 0; place < 16; ++place) {
      for (const std::uint16_t unit : kEdgeUnits) {
        std::array<std::uint16_t, 16> entry;
        entry.fill('a');
        entry[place] = unit;
        CheckName({entry}, {n});
        // The rest past the name's end all bad: still none counted.
        std::array<std::uint16_t, 16> tail = entry;
        for (std::size_t k = n; k < 16; ++k) {
          tail[k] = k == place ? unit : 0x002A;
        }
        CheckName({tail}, {n});
      }
    }
  }
}

TEST(ExfatNameScan, RandomNamesOfSeveralEntries) {
  // A fixed seed: the same names on every run.
  std::seed_seq seed{27u};
  std::mt19937 random(seed);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t entryCount = 1 + random() % 17;
    std::vector<std::array<std::uint16_t, 16>> entries(entryCount);
    std::vector<std::size_t> counts(entryCount, 15);
    counts.back() = random() % 16;
    for (auto& entry : entries) {
      for (std::uint16_t& unit : entry) {
        // Mostly plain ASCII, as names are, with edge units among them.
        const unsigned pick = random() % 64;
        unit = pick < 2 ? kEdgeUnits[random() % kEdgeUnits.size()]
                        : static_cast<std::uint16_t>(0x20 + random() % 0x5F);
      }
    }
    CheckName(entries, counts);
    if (HasFatalFailure()) {
      FAIL() << "round " << round;
    }
  }
}

}  // namespace
}  // namespace fatextents::exfat
