// exFAT's checksums against values a formatter and a driver wrote (the
// format notes' worked image, the standard up-case table), the up-case
// table's compressed form, and names between UTF-16 and UTF-8.
#include "exfat/checksums.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "exfat/exfat_oracle.h"
#include "exfat/lane_sums.h"
#include "exfat/name_text.h"
#include "exfat/stream_reader.h"
#include "exfat/upcase_table.h"
#include "exfat/volume.h"
#include "fatview/byte_source.h"

namespace fatextents::exfat {
namespace {

// hello.txt's File entry set as exfat-fuse wrote it: set checksum 0x3A42,
// name hash 0x3046.
const std::uint8_t kHelloSet[96] = {
    0x85, 0x02, 0x42, 0x3a, 0x20, 0x00, 0x00, 0x00, 0x84, 0x61, 0x23, 0x5e, 0x84, 0x61, 0x23, 0x5e,
    0x84, 0x61, 0x23, 0x5e, 0x00, 0x00, 0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xc0, 0x03, 0x00, 0x09, 0x46, 0x30, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xc1, 0x00, 0x68, 0x00, 0x65, 0x00, 0x6c, 0x00, 0x6c, 0x00, 0x6f, 0x00, 0x2e, 0x00, 0x74, 0x00,
    0x78, 0x00, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(ExfatChecksums, SetChecksumAndNameHashOfAWrittenSet) {
  EXPECT_EQ(SetChecksum(kHelloSet), 0x3A42);
  const std::vector<std::uint16_t> name = {'h', 'e', 'l', 'l', 'o', '.', 't', 'x', 't'};
  UpcaseTable ascii;  // the mandatory mappings are enough for this name
  EXPECT_EQ(ascii.NameHashOf(name), 0x3046);
  // The checksum's own bytes do not count.
  std::uint8_t changed[96];
  std::copy(std::begin(kHelloSet), std::end(kHelloSet), changed);
  changed[2] = 0;
  changed[3] = 0;
  EXPECT_EQ(SetChecksum(changed), 0x3A42);
}

// The largest sum, rotated, plus the largest byte: 16 bits wrap, with no
// overflow on the way (UBSan watches this one in the sanitizer build).
TEST(ExfatChecksums, RotateThenAddWrapsInSixteenAndThirtyTwoBits) {
  EXPECT_EQ(Ror16Add(0xFFFF, 0xFF), 0x00FE);
  EXPECT_EQ(Ror16Add(0x0001, 0x00), 0x8000);
  EXPECT_EQ(Ror32Add(0xFFFFFFFFu, 0xFF), 0x000000FEu);
  EXPECT_EQ(Ror32Add(0x00000001u, 0x00), 0x80000000u);
}

// The checksum by its definition, a byte at a time, apart from the
// reader's code.
std::uint16_t ChecksumByDefinition(const std::vector<std::uint8_t>& set) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i == 2 || i == 3) {
      continue;
    }
    sum = static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + set[i]);
  }
  return sum;
}

// Sets checksummed side by side give each its own sum, whatever their
// lengths (the lanes' common part and each one's tail), any number of them
// at a time up to kChecksumLanes (one chain each, eight lanes, sixteen, two
// registers of sixteen), lengths from 0 to a whole set of 19 entries.
TEST(ExfatChecksums, SideBySideSumsAreEachSetsOwn) {
  // A fixed seed: the same sets on every run.
  std::seed_seq seed{27u};
  std::mt19937 random(seed);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t count = 1 + random() % kChecksumLanes;
    std::vector<std::vector<std::uint8_t>> sets(count);
    std::vector<std::span<const std::uint8_t>> spans;
    for (std::vector<std::uint8_t>& set : sets) {
      // Mostly whole entries, as a listing has them; now and then any length.
      const std::size_t size = random() % 4 == 0 ? random() % 700 : 32 * (1 + random() % 19);
      set.resize(size);
      for (std::uint8_t& byte : set) {
        byte = static_cast<std::uint8_t>(random());
      }
      spans.emplace_back(set);
    }
    std::uint16_t sums[kChecksumLanes] = {};
    SetChecksums(spans.data(), count, sums);
    for (std::size_t k = 0; k < count; ++k) {
      ASSERT_EQ(sums[k], ChecksumByDefinition(sets[k])) << "round " << round << " set " << k;
      ASSERT_EQ(SetChecksum(spans[k]), sums[k]);
    }
  }
  // Whole sets of one length, as a listing's neighbours mostly are: only
  // the lanes and no tail but the last bytes.
  for (std::size_t entries = 1; entries <= 19; ++entries) {
    std::vector<std::uint8_t> bytes(kChecksumLanes * 32 * entries);
    for (std::uint8_t& byte : bytes) {
      byte = static_cast<std::uint8_t>(random());
    }
    std::vector<std::span<const std::uint8_t>> spans;
    for (std::size_t k = 0; k < kChecksumLanes; ++k) {
      spans.emplace_back(bytes.data() + k * 32 * entries, 32 * entries);
    }
    std::uint16_t sums[kChecksumLanes] = {};
    SetChecksums(spans.data(), kChecksumLanes, sums);
    for (std::size_t k = 0; k < kChecksumLanes; ++k) {
      ASSERT_EQ(sums[k],
                ChecksumByDefinition(std::vector<std::uint8_t>(spans[k].begin(), spans[k].end())))
          << entries << " entries, set " << k;
    }
  }
  const std::span<const std::uint8_t> hello(kHelloSet);
  std::uint16_t one = 0;
  SetChecksums(&hello, 1, &one);
  EXPECT_EQ(one, 0x3A42);
}

TEST(ExfatChecksums, StandardUpcaseTableOfMkfsExfat) {
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(testing::ReadGzipFile(
      std::string(FATEXTENTS_SOURCE_DIR) + "/tests/exfat/images/basic.img.gz", &bytes));
  fatview::MemoryByteSource source(bytes.data(), bytes.size());
  Volume volume;
  std::string error;
  ASSERT_TRUE(volume.Open(source, &error)) << error;
  std::vector<std::uint8_t> table;
  ASSERT_TRUE(ReadStream(source, volume.boot(), volume.upcaseClusters().runs, 5836, &table));
  ASSERT_EQ(table.size(), 5836u);
  EXPECT_EQ(TableChecksum(table), 0xE619D30Du);
  const UpcaseTable& upcase = volume.upcase();
  EXPECT_EQ(upcase.Upcase(u'a'), u'A');
  EXPECT_EQ(upcase.Upcase(0x00E9), 0x00C9);  // é
  EXPECT_EQ(upcase.Upcase(0x03C9), 0x03A9);  // ω
  EXPECT_EQ(upcase.Upcase(0x0436), 0x0416);  // ж
  EXPECT_EQ(upcase.Upcase(0x00DF), 0x00DF);  // ß has no one-unit upper case
  EXPECT_EQ(upcase.Upcase(0xFFFF), 0xFFFF);  // the table's last, lone 0xFFFF
  EXPECT_EQ(upcase.Upcase(0x65E5), 0x65E5);  // 日, in a run of units that map to themselves
}

TEST(ExfatUpcase, CompressedFormExpands) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> stored;
    bool ok;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> mappings;
  };
  const Case cases[] = {
      {"a run, then mappings",
       {0xFFFF, 2, 0x0042, 0x0041},
       true,
       {{0, 0}, {1, 1}, {2, 0x42}, {3, 0x41}, {4, 4}, {'a', 'a'}}},
      {"units past the end map to themselves", {0x0010}, true, {{0, 0x10}, {1, 1}, {'z', 'z'}}},
      {"a 0xFFFF at the end is U+FFFF's own mapping",
       {0xFFFF, 0xFFFF, 0xFFFF},
       true,
       {{0xFFFE, 0xFFFE}, {0xFFFF, 0xFFFF}}},
      {"a run past every unit", {0xFFFF, 0xFFFF, 0xFFFF, 0x0002, 0x0033}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t unit : c.stored) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    UpcaseTable table;
    EXPECT_EQ(table.Load(bytes), c.ok) << c.name;
    for (const auto& [unit, upper] : c.mappings) {
      EXPECT_EQ(table.Upcase(unit), upper) << c.name << " " << unit;
    }
  }
}

TEST(ExfatNameText, Utf16AndUtf8BothWays) {
  struct Case {
    std::vector<std::uint16_t> units;
    std::string utf8;
    bool whole;
  };
  const Case cases[] = {
      {{'a', 0x00E9, 0x65E5}, "a\xC3\xA9\xE6\x97\xA5", true},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", true},  // a pair: U+1F600
      {{0xD83D, 'x'}, "\xEF\xBF\xBDx", false},       // a high surrogate alone
      {{0xDE00}, "\xEF\xBF\xBD", false},             // a low one alone
      {{}, "", true},
  };
  for (const Case& c : cases) {
    std::string utf8;
    EXPECT_EQ(UnitsToUtf8(c.units, &utf8), c.whole) << c.utf8;
    EXPECT_EQ(utf8, c.utf8);
    if (c.whole) {
      std::vector<std::uint16_t> back;
      EXPECT_TRUE(Utf8ToUnits(c.utf8, &back));
      EXPECT_EQ(back, c.units);
    }
  }
  std::vector<std::uint16_t> units;
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "\xFF"}) {
    EXPECT_FALSE(Utf8ToUnits(bad, &units)) << ::testing::PrintToString(std::string(bad));
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units[0], 0xFFFD);
  }
}

}  // namespace
}  // namespace fatextents::exfat
