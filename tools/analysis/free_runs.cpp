// Finding the free and bad runs of a FAT.
#include "analysis/free_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "ondisk/fat_entry.h"

namespace fatextents::tool {

namespace {

constexpr std::size_t kLanes = 4;
using Lanes = std::uint32_t __attribute__((vector_size(kLanes * sizeof(std::uint32_t))));

// The lanes ORed together.
std::uint32_t Either(Lanes v) { return v[0] | v[1] | v[2] | v[3]; }

}  // namespace

FreeRunFinder::FreeRunFinder(int fatBits, Found found, bool asStored)
    : badMark_(FatFormatOfBits(fatBits).badMark),
      mask_(asStored && fatBits == 32 ? kFat32EntryMask : ~std::uint32_t{0}),
      found_(std::move(found)) {}

void FreeRunFinder::Close() {
  if (run_.count != 0) {
    found_(kind_, run_);
    run_ = ClusterRun{};
  }
}

void FreeRunFinder::TakeOne(std::uint32_t cluster, std::uint32_t value) {
  value &= mask_;
  const bool free = value == 0;
  if (!free && value != badMark_) {
    Close();
    return;
  }
  const RunKind kind = free ? RunKind::kFree : RunKind::kBad;
  if (run_.count != 0 && kind != kind_) {
    Close();
  }
  if (run_.count == 0) {
    kind_ = kind;
    run_.start = cluster;
  }
  ++run_.count;
}

void FreeRunFinder::TakeMixed(const std::uint32_t* block, std::uint32_t cluster) {
  // The block as bits, free and bad, then a stretch of one kind at a time:
  // the cost is the block's edges, not its entries.
  std::uint32_t free = 0;
  std::uint32_t bad = 0;
  for (std::uint32_t k = 0; k < kMixedBlock; ++k) {
    const std::uint32_t value = block[k] & mask_;
    free |= static_cast<std::uint32_t>(value == 0) << k;
    bad |= static_cast<std::uint32_t>(value == badMark_) << k;
  }
  constexpr std::uint32_t kAll = (std::uint32_t{1} << kMixedBlock) - 1;
  for (std::uint32_t k = 0; k < kMixedBlock;) {
    const std::uint32_t bit = std::uint32_t{1} << k;
    // The entries from k on that are of the kind of entry k.
    const std::uint32_t same = (free & bit) != 0  ? free
                               : (bad & bit) != 0 ? bad
                                                  : ~(free | bad) & kAll;
    const auto length = static_cast<std::uint32_t>(std::countr_one(same >> k));
    const std::uint32_t stop = std::min(k + length, kMixedBlock);
    if ((same & free) == 0 && (same & bad) == 0) {
      Close();
    } else {
      const RunKind kind = (free & bit) != 0 ? RunKind::kFree : RunKind::kBad;
      if (run_.count != 0 && kind != kind_) {
        Close();
      }
      if (run_.count == 0) {
        kind_ = kind;
        run_.start = cluster + k;
      }
      run_.count += stop - k;
    }
    k = stop;
  }
}

void FreeRunFinder::Take(const std::uint32_t* entries, std::uint32_t first, std::size_t count) {
  // Most of a FAT is long stretches of used or of free entries: a block that
  // is all in use and none bad ends the run under way, one all free extends
  // a free run, and only the others are looked at entry by entry.
  constexpr std::size_t kBlock = kMixedBlock;
  const std::uint32_t badMark = badMark_;
  const std::uint32_t mask = mask_;
  std::size_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    const std::uint32_t* block = entries + i;
    // Four lanes at a time, in the compiler's vector types (GCC and clang),
    // as FatCounter does: a compare gives all ones in a lane where it holds.
    Lanes any{};
    Lanes freeOrBad{};
    for (std::size_t k = 0; k < kBlock; k += kLanes) {
      Lanes v;
      std::memcpy(&v, block + k, sizeof v);
      v &= mask;
      any |= v;
      freeOrBad |= static_cast<Lanes>(v == 0) | static_cast<Lanes>(v == badMark);
    }
    const auto cluster = static_cast<std::uint32_t>(first + i);
    if (Either(freeOrBad) == 0) {
      Close();
    } else if (Either(any) == 0 && (run_.count == 0 || kind_ == RunKind::kFree)) {
      if (run_.count == 0) {
        kind_ = RunKind::kFree;
        run_.start = cluster;
      }
      run_.count += kBlock;
    } else {
      TakeMixed(block, cluster);
    }
  }
  for (; i < count; ++i) {
    TakeOne(static_cast<std::uint32_t>(first + i), entries[i]);
  }
}

void FreeRunFinder::Finish() { Close(); }

}  // namespace fatextents::tool
