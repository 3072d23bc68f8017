// The on-disk vocabulary's FAT entries and chain guard: each width decodes
// its entries and classifies its marks, and the guard stops circles and
// over-long chains but never a sound chain.
#include "ondisk/fat_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ondisk/chain_guard.h"

namespace fatextents {
namespace {

TEST(OnDiskFatEntry, EachWidthDecodesItsEntriesFromMemoryAndFromBytes) {
  // FAT12: clusters 0..3 hold 0xFF8, 0xFFF, 0x123, 0xABC in two 3-byte pairs.
  const std::vector<std::uint8_t> fat12 = {0xF8, 0xFF, 0xFF, 0x23, 0xC1, 0xAB};
  // FAT16 and FAT32, clusters 0..2; the FAT32 entry of 2 has its top four
  // bits set, which no value keeps.
  const std::vector<std::uint8_t> fat16 = {0xF8, 0xFF, 0xFF, 0xFF, 0x34, 0x12};
  const std::vector<std::uint8_t> fat32 = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0x03, 0x00, 0x00, 0xF0};
  struct Case {
    const char* name;
    const FatFormat& format;
    const std::vector<std::uint8_t>& fat;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"FAT12 even and odd clusters", kFat12Format, fat12, {0xFF8, 0xFFF, 0x123, 0xABC}},
      {"FAT16", kFat16Format, fat16, {0xFFF8, 0xFFFF, 0x1234}},
      {"FAT32 without the top four bits", kFat32Format, fat32, {0x0FFFFFF8, 0x0FFFFFFF, 3}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t cluster = 0; cluster < c.expected.size(); ++cluster) {
      const std::uint8_t* at = c.fat.data() + c.format.offset(cluster);
      EXPECT_EQ(c.format.decode(cluster, at), c.expected[cluster]) << c.name << " " << cluster;
      std::uint32_t fromMemory = 0;
      switch (c.format.bits) {
        case 12:
          fromMemory = Fat12Entries{c.fat.data()}(cluster);
          break;
        case 16:
          fromMemory = Fat16Entries{c.fat.data()}(cluster);
          break;
        default:
          fromMemory = Fat32Entries{c.fat.data()}(cluster);
          break;
      }
      EXPECT_EQ(fromMemory, c.expected[cluster]) << c.name << " " << cluster;
    }
  }
}

TEST(OnDiskFatEntry, MarksAreClassifiedPerWidth) {
  struct Case {
    const char* name;
    int bits;
    std::uint32_t value;
    FatEntryKind expected;
  };
  // Volumes of 100 data clusters: 2 .. 101.
  const Case cases[] = {
      {"0 is free", 16, 0, FatEntryKind::kFree},
      {"1 is reserved", 32, 1, FatEntryKind::kOutOfRange},
      {"first data cluster", 12, 2, FatEntryKind::kNext},
      {"last data cluster", 16, 101, FatEntryKind::kNext},
      {"past the last data cluster", 16, 102, FatEntryKind::kOutOfRange},
      {"FAT12 bad mark", 12, 0xFF7, FatEntryKind::kBad},
      {"FAT12 end marks", 12, 0xFF8, FatEntryKind::kEnd},
      {"FAT16 bad mark", 16, 0xFFF7, FatEntryKind::kBad},
      {"FAT16 reserved value below the bad mark", 16, 0xFFF6, FatEntryKind::kOutOfRange},
      {"FAT16 last end mark", 16, 0xFFFF, FatEntryKind::kEnd},
      {"FAT16's bad mark is a reserved value on FAT32", 32, 0xFFF7, FatEntryKind::kOutOfRange},
      {"FAT32 bad mark", 32, 0x0FFFFFF7, FatEntryKind::kBad},
      {"FAT32 first end mark", 32, 0x0FFFFFF8, FatEntryKind::kEnd},
  };
  for (const Case& c : cases) {
    const FatFormat& format = FatFormatOfBits(c.bits);
    EXPECT_EQ(format.bits, static_cast<std::uint32_t>(c.bits)) << c.name;
    EXPECT_EQ(format.Classify(c.value, 100), c.expected) << c.name;
    EXPECT_EQ(format.IsEndOfChain(c.value), c.expected == FatEntryKind::kEnd) << c.name;
  }
}

// Steps along next[] from first until the chain leaves the table or the guard
// stops it; true when the guard stopped it.
bool GuardStops(const std::vector<std::uint32_t>& next, std::uint32_t first,
                std::uint64_t maxSteps) {
  ChainGuard guard(first, maxSteps);
  for (std::uint32_t cluster = first; next[cluster] < next.size();) {
    cluster = next[cluster];
    if (!guard.Step(cluster)) {
      return true;
    }
  }
  return false;
}

TEST(OnDiskChainGuard, StopsCirclesAndOverlongChainsButNoSoundChain) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFF;
  std::vector<std::uint32_t> line(1000);
  for (std::uint32_t c = 0; c + 1 < line.size(); ++c) {
    line[c] = c + 1;
  }
  line.back() = kEnd;
  EXPECT_FALSE(GuardStops(line, 0, 999)) << "999 steps through 1000 clusters";
  EXPECT_TRUE(GuardStops(line, 0, 998)) << "one step past the bound";

  std::vector<std::uint32_t> circle = line;
  circle.back() = 600;  // 0 .. 999, then back into the middle
  EXPECT_TRUE(GuardStops(circle, 0, ~std::uint64_t{0})) << "found without the bound";
  const std::vector<std::uint32_t> self = {0};
  EXPECT_TRUE(GuardStops(self, 0, ~std::uint64_t{0})) << "a cluster pointing at itself";
}

}  // namespace
}  // namespace fatextents
