// Counting a FAT's free and bad entries and its free runs.
#include "walk/fat_counts.h"

namespace fatextents::tool {

void FatCounter::Close() {
  if (run_.count == 0) {
    return;
  }
  ++counts_.freeRuns;
  if (run_.count > counts_.largestFreeRun.count) {
    counts_.largestFreeRun = run_;
  }
  run_ = ClusterRun{};
}

void FatCounter::TakeOne(std::uint32_t cluster, std::uint32_t value) {
  if (value == 0) {
    ++counts_.free;
    if (run_.count == 0) {
      run_.start = cluster;
    }
    ++run_.count;
    return;
  }
  Close();
  counts_.bad += value == badMark_ ? 1 : 0;
}

void FatCounter::Take(const std::uint32_t* entries, std::uint32_t first, std::size_t count) {
  // Most of a FAT is long stretches of used or of free entries: blocks that
  // are all one or all the other are counted whole (a few vector compares),
  // the others entry by entry. The counts are kept in locals: as members,
  // every increment would be a store that the next one waits for, a million
  // times over.
  constexpr std::size_t kBlock = 16;
  const std::uint32_t badMark = badMark_;
  std::uint64_t freeCount = 0;
  std::uint64_t bad = 0;
  std::size_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    const std::uint32_t* block = entries + i;
    std::uint32_t zeros = 0;
    std::uint32_t bads = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
      zeros += block[k] == 0 ? 1u : 0u;
      bads += block[k] == badMark ? 1u : 0u;
    }
    const auto cluster = static_cast<std::uint32_t>(first + i);
    if (zeros == kBlock) {
      if (run_.count == 0) {
        run_.start = cluster;
      }
      run_.count += kBlock;
      freeCount += kBlock;
    } else if (zeros == 0) {
      Close();
      bad += bads;
    } else {
      for (std::size_t k = 0; k < kBlock; ++k) {
        TakeOne(static_cast<std::uint32_t>(cluster + k), block[k]);
      }
    }
  }
  for (; i < count; ++i) {
    TakeOne(static_cast<std::uint32_t>(first + i), entries[i]);
  }
  counts_.free += freeCount;
  counts_.bad += bad;
}

FatCounts FatCounter::Finish() {
  Close();
  return counts_;
}

FatCounts CountFat(const VolumeModel& model) {
  FatCounter counter(model.layout.FatBits());
  const std::size_t count = model.layout.clusterCount;
  if (model.fat.size() >= count + 2) {
    counter.Take(model.fat.data() + 2, 2, count);
  }
  return counter.Finish();
}

}  // namespace fatextents::tool
