// Counting a FAT's free and bad entries and its free runs.
#include "walk/fat_counts.h"

#include <cstring>

namespace fatextents::tool {

namespace {

constexpr std::size_t kLanes = 4;
using Lanes = std::uint32_t __attribute__((vector_size(kLanes * sizeof(std::uint32_t))));

// The lanes ORed together.
std::uint32_t Either(Lanes v) { return v[0] | v[1] | v[2] | v[3]; }

}  // namespace

void FatCounter::Close() {
  if (run_.count == 0) {
    return;
  }
  ++counts_.freeRuns;
  counts_.freeRunSizes.Add(run_.count);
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
  // are all free, or all in use and none bad, are counted whole (a few vector
  // operations), the others entry by entry. The counts are kept in locals: as members,
  // every increment would be a store that the next one waits for, a million
  // times over.
  constexpr std::size_t kBlock = 16;
  const std::uint32_t badMark = badMark_;
  std::uint64_t freeCount = 0;
  std::size_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    const std::uint32_t* block = entries + i;
    // Four lanes at a time, in the compiler's vector types (GCC and clang):
    // a compare gives all ones in a lane where it holds.
    Lanes any{};
    Lanes free{};
    Lanes bad{};
    for (std::size_t k = 0; k < kBlock; k += kLanes) {
      Lanes v;
      std::memcpy(&v, block + k, sizeof v);
      any |= v;
      free |= static_cast<Lanes>(v == 0);
      bad |= static_cast<Lanes>(v == badMark);
    }
    const bool allFree = Either(any) == 0;
    const bool noneFreeOrBad = Either(free | bad) == 0;
    const auto cluster = static_cast<std::uint32_t>(first + i);
    if (allFree) {
      if (run_.count == 0) {
        run_.start = cluster;
      }
      run_.count += kBlock;
      freeCount += kBlock;
    } else if (noneFreeOrBad) {
      Close();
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
