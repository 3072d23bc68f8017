// Finding the free and bad runs of a FAT.
#include "analysis/free_runs.h"

#include <cstring>
#include <utility>

#include "ondisk/fat_entry.h"

namespace fatextents::tool {

FreeRunFinder::FreeRunFinder(int fatBits, Found found)
    : badMark_(FatFormatOfBits(fatBits).badMark), found_(std::move(found)) {}

void FreeRunFinder::Close() {
  if (run_.count != 0) {
    found_(kind_, run_);
    run_ = ClusterRun{};
  }
}

void FreeRunFinder::TakeOne(std::uint32_t cluster, std::uint32_t value) {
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

void FreeRunFinder::Take(const std::uint32_t* entries, std::uint32_t first, std::size_t count) {
  // Most of a FAT is long stretches of used or of free entries: a block that
  // is all in use and none bad ends the run under way, one all free extends
  // a free run, and only the others are looked at entry by entry.
  constexpr std::size_t kBlock = 16;
  const std::uint32_t badMark = badMark_;
  std::size_t i = 0;
  for (; count - i >= kBlock; i += kBlock) {
    const std::uint32_t* block = entries + i;
    std::uint32_t any = 0;
    bool freeOrBad = false;
    for (std::size_t k = 0; k < kBlock; ++k) {
      any |= block[k];
      freeOrBad |= block[k] == 0 || block[k] == badMark;
    }
    const auto cluster = static_cast<std::uint32_t>(first + i);
    if (!freeOrBad) {
      Close();
    } else if (any == 0 && (run_.count == 0 || kind_ == RunKind::kFree)) {
      if (run_.count == 0) {
        kind_ = RunKind::kFree;
        run_.start = cluster;
      }
      run_.count += kBlock;
    } else {
      for (std::size_t k = 0; k < kBlock; ++k) {
        TakeOne(static_cast<std::uint32_t>(cluster + k), block[k]);
      }
    }
  }
  for (; i < count; ++i) {
    TakeOne(static_cast<std::uint32_t>(first + i), entries[i]);
  }
}

void FreeRunFinder::Finish() { Close(); }

}  // namespace fatextents::tool
