// Finding the free and bad runs of a FAT.
#include "analysis/free_runs.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "ondisk/fat_entry.h"

namespace fatextents::tool {

namespace {

// Gives the entry's width in bytes, the bits that count and the value sought. FAT12 is scanned as
// 4-byte words whatever the form, since its 12-bit entries do not lie on byte boundaries.
RunEdgeScan ScanOf(int fatBits, EntryForm form, std::uint32_t value) {
  if (form == EntryForm::kWords || fatBits == 12) {
    return {4, ~std::uint32_t{0}, value};
  }
  return fatBits == 32 ? RunEdgeScan{4, kFat32EntryMask, value} : RunEdgeScan{2, 0xFFFFu, value};
}

}  // namespace

// The first word of each edge list is room for the start of a run carried over from the entries
// before.
FreeRunFinder::FreeRunFinder(int fatBits, EntryForm form, Found found)
    : free_(ScanOf(fatBits, form, 0)),
      badMark_(FatFormatOfBits(fatBits).badMark),
      found_(std::move(found)),
      // One word more for the end of a run still open when the entries end.
      freeEdges_(1 + RunEdgeRoom(kEntriesAtOnce) + 1),
      badEdges_(1 + RunEdgeRoom(kEntriesAtOnce) + 1) {}

// Works in blocks of at most kEntriesAtOnce, the number the edge lists have room for. A run may
// cross blocks and calls: its start stays in the list until its end is found.
void FreeRunFinder::Take(const std::uint8_t* entries, std::uint32_t first, std::size_t count) {
  const std::size_t width = free_.width;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kEntriesAtOnce, count - done);
    const std::uint8_t* at = entries + done * width;
    const auto cluster = static_cast<std::uint32_t>(first + done);
    // Both kinds in one pass over the entries.
    RunEdgeList free{freeEdges_.data(), freeCount_};
    RunEdgeList bad{badEdges_.data(), badCount_};
    // The lists go in with the counts HandOn left, 0 or 1, so new edges follow a start still open.
    // Starts lie at even places and ends at odd ones.
    FindRunEdgesOfTwo(at, free_, badMark_, cluster, n, &free, &bad);
    freeCount_ = free.count;
    badCount_ = bad.count;
    done += n;
    next_ = static_cast<std::uint32_t>(first + done);
    HandOn();
  }
}

void FreeRunFinder::TakeWords(const std::uint32_t* entries, std::uint32_t first,
                              std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    // On a little-endian machine the words already lie in memory as kWords wants them.
    Take(reinterpret_cast<const std::uint8_t*>(entries), first, count);
  } else {
    std::vector<std::uint8_t> bytes(std::min(kEntriesAtOnce, count) * 4);
    for (std::size_t done = 0; done < count;) {
      const std::size_t n = std::min(kEntriesAtOnce, count - done);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
          // Lowest byte first, as the scan expects: 0x12345678 becomes 78 56 34 12.
          bytes[i * 4 + k] = static_cast<std::uint8_t>(entries[done + i] >> (8 * k));
        }
      }
      Take(bytes.data(), static_cast<std::uint32_t>(first + done), n);
      done += n;
    }
  }
}

void FreeRunFinder::HandOn() {
  // Runs of the two kinds never overlap: in order of their starts.
  const std::size_t freeEnd = freeCount_ & ~std::size_t{1};
  // An odd count means the last edge is a start without its end. Clearing the low bit leaves it
  // out: of 5 edges, 4 make two whole runs.
  const std::size_t badEnd = badCount_ & ~std::size_t{1};
  std::size_t f = 0;
  std::size_t b = 0;
  while (f < freeEnd || b < badEnd) {
    if (b == badEnd || (f < freeEnd && freeEdges_[f] < badEdges_[b])) {
      found_(RunKind::kFree, {freeEdges_[f], freeEdges_[f + 1] - freeEdges_[f]});
      f += 2;
    } else {
      found_(RunKind::kBad, {badEdges_[b], badEdges_[b + 1] - badEdges_[b]});
      b += 2;
    }
  }
  if (freeCount_ != freeEnd) {
    // The open start moves to the front, where the next block's edges follow it; the count drops
    // to 1 below.
    freeEdges_[0] = freeEdges_[freeEnd];
  }
  if (badCount_ != badEnd) {
    badEdges_[0] = badEdges_[badEnd];
  }
  freeCount_ -= freeEnd;
  badCount_ -= badEnd;
}

void FreeRunFinder::Finish() {
  // HandOn leaves at most one edge, the start of an open run. The cluster after the last one taken
  // closes it: a start of 90 with next_ 100 gives a run of 10 clusters.
  if (freeCount_ == 1) {
    freeEdges_[freeCount_++] = next_;
  }
  if (badCount_ == 1) {
    badEdges_[badCount_++] = next_;
  }
  HandOn();
}

}  // namespace fatextents::tool
