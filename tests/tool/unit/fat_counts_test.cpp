// Counting a FAT's free and bad entries and free runs, whole or in pieces as
// the walk reads it.
#include "walk/fat_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/stretched_fat.h"

namespace fatextents::tool {
namespace {

// The counts taken one entry at a time, the plain way.
FatCounts PlainCounts(const std::vector<std::uint32_t>& fat, std::uint32_t bad) {
  FatCounts counts;
  ClusterRun run;
  auto close = [&] {
    if (run.count > 0) {
      ++counts.freeRuns;
      if (run.count > counts.largestFreeRun.count) {
        counts.largestFreeRun = run;
      }
      std::size_t k = 0;  // the size class: 2^k <= count < 2^(k+1)
      while ((std::uint64_t{2} << k) <= run.count) {
        ++k;
      }
      ++counts.freeRunSizes.runs[k];
      counts.freeRunSizes.clusters[k] += run.count;
    }
    run = ClusterRun{};
  };
  for (std::uint32_t c = 2; c < fat.size(); ++c) {
    if (fat[c] == 0) {
      ++counts.free;
      if (run.count++ == 0) {
        run.start = c;
      }
      continue;
    }
    close();
    counts.bad += fat[c] == bad ? 1 : 0;
  }
  close();
  return counts;
}

// FATs of long used and free stretches (whole blocks of one kind), short
// ones, bad marks, and runs that start and end anywhere: in one pass and in
// pieces of every size, the counts are those of the plain count.
TEST(FatCounterTest, PiecesOfAnySizeCountAsOnePass) {
  // A fixed seed: the same FATs at every run.
  std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  for (const int fatBits : {16, 32}) {
    const std::uint32_t bad = fatBits == 32 ? 0x0FFFFFF7u : 0xFFF7u;
    for (int round = 0; round < 20; ++round) {
      const std::vector<std::uint32_t> fat =
          fatextents::testing::StretchedFat(random, fatBits, round);
      const FatCounts expected = PlainCounts(fat, bad);

      FatCounter whole(fatBits);
      whole.Take(fat.data() + 2, 2, fat.size() - 2);
      EXPECT_EQ(whole.Finish(), expected) << "round " << round;

      FatCounter pieces(fatBits);
      for (std::size_t c = 2; c < fat.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % 40, fat.size() - c);
        pieces.Take(fat.data() + c, static_cast<std::uint32_t>(c), n);
        c += n;
      }
      EXPECT_EQ(pieces.Finish(), expected) << "round " << round;
    }
  }
}

TEST(FatCounterTest, AllFreeAndNothing) {
  std::vector<std::uint32_t> fat(2 + 64, 0);
  FatCounter all(16);
  all.Take(fat.data() + 2, 2, 64);
  const FatCounts counts = all.Finish();
  EXPECT_EQ(counts.free, 64u);
  EXPECT_EQ(counts.freeRuns, 1u);
  EXPECT_EQ(counts.largestFreeRun, (ClusterRun{2, 64}));

  FatCounter none(32);
  EXPECT_EQ(none.Finish(), FatCounts{});
}

}  // namespace
}  // namespace fatextents::tool
