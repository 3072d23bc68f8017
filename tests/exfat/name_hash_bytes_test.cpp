// The bytes a name's hash is worked out over, 15 units at a time for ASCII
// entries, against the units up-cased one at a time through the table:
// names of every length with non-ASCII units among them, entries past the
// name's end, and a table that maps ASCII its own way.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "exfat/entry_set.h"
#include "exfat/upcase_table.h"
#include "ondisk/exfat_fields.h"

namespace fatextents::exfat {
namespace {

// A File entry set whose name is units, in whole File Name entries, with
// extra entries after those the name needs.
std::vector<std::uint8_t> SetOf(const std::vector<std::uint16_t>& units, std::size_t extra) {
  const std::size_t nameEntries = (units.size() + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
  std::vector<std::uint8_t> set((2 + nameEntries + extra) * kEntryBytes, 0);
  set[kEntryType] = kTypeFile;
  set[kEntryBytes + kEntryType] = kTypeStreamExtension;
  set[kEntryBytes + kNameLength] = static_cast<std::uint8_t>(units.size());
  for (std::size_t e = 0; e < nameEntries + extra; ++e) {
    std::uint8_t* entry = set.data() + (2 + e) * kEntryBytes;
    entry[kEntryType] = kTypeFileName;
    for (std::size_t k = 0; k < kNameUnitsPerEntry; ++k) {
      // Past the name's end, units that would change the bytes if read.
      const std::size_t at = e * kNameUnitsPerEntry + k;
      const std::uint16_t unit = at < units.size() ? units[at] : 'z';
      entry[kFileName + 2 * k] = static_cast<std::uint8_t>(unit & 0xFF);
      entry[kFileName + 2 * k + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
  }
  return set;
}

// A stored table of the units below 0x80 only, a-z up-cased, and x as
// mapped.
UpcaseTable TableMappingX(std::uint16_t x) {
  std::vector<std::uint8_t> stored;
  for (std::uint16_t u = 0; u < 0x80; ++u) {
    std::uint16_t upper = u >= 'a' && u <= 'z' ? static_cast<std::uint16_t>(u - 0x20) : u;
    upper = u == 'x' ? x : upper;
    stored.push_back(static_cast<std::uint8_t>(upper & 0xFF));
    stored.push_back(static_cast<std::uint8_t>(upper >> 8));
  }
  UpcaseTable table;
  EXPECT_TRUE(table.Load(stored));
  return table;
}

TEST(ExfatNameHashBytes, AreTheUnitsUpcasedOneAtATime) {
  const UpcaseTable tables[] = {UpcaseTable(), TableMappingX('X'), TableMappingX('Q')};
  EXPECT_TRUE(tables[0].asciiPlain());
  EXPECT_TRUE(tables[1].asciiPlain());
  EXPECT_FALSE(tables[2].asciiPlain());
  // A fixed seed: the same names on every run.
  std::seed_seq seed{27u};
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = 1 + random() % kMaxNameUnits;
    std::vector<std::uint16_t> units(length);
    for (std::uint16_t& unit : units) {
      const unsigned pick = random() % 40;
      unit = pick == 0   ? static_cast<std::uint16_t>(random())
             : pick == 1 ? static_cast<std::uint16_t>(0x60 + random() % 0x40)  // edges of a-z
                         : static_cast<std::uint16_t>(0x20 + random() % 0x5F);
    }
    const std::vector<std::uint8_t> set = SetOf(units, random() % 2);
    for (const UpcaseTable& table : tables) {
      std::vector<std::uint8_t> bytes(kNameHashBytesRoom, 0xEE);
      ASSERT_EQ(NameHashBytes(set, table, bytes.data()), 2 * length);
      for (std::size_t k = 0; k < length; ++k) {
        const std::uint16_t upper = table.Upcase(units[k]);
        ASSERT_EQ(bytes[2 * k], upper & 0xFF) << round << " unit " << k;
        ASSERT_EQ(bytes[2 * k + 1], upper >> 8) << round << " unit " << k;
      }
    }
  }
}

}  // namespace
}  // namespace fatextents::exfat
