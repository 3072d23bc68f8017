// Runs of free or bad clusters: the FAT is read in pieces and each looked
// at while it is still in the processor's cache (src/fatruns finds the ends
// of the runs); the ends are gathered in the list that is handed out,
// turned into runs in place.
#include "volumewide/cluster_runs.h"

#include <algorithm>
#include <cstring>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "fatruns/run_edges.h"
#include "ondisk/fat_entry.h"
#include "volume/fat_table.h"

namespace fatextents {
namespace {

// Entries looked at between two checks of the room left for ends.
constexpr std::size_t kEntriesAtOnce = 256 * kRunEdgeBlock;

// The FAT is read in pieces of this size: a piece read whole and then
// looked at again would come from memory a second time.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// The runs of clusters 2 .. ClusterLimit - 1 whose entry is scan's value:
// the clusters where they start and end gathered, in order, in a list
// block that becomes the runs once every cluster was taken.
class RunFinder {
 public:
  explicit RunFinder(const RunEdgeScan& scan) : scan_(scan) {}
  RunFinder(const RunFinder&) = delete;
  RunFinder& operator=(const RunFinder&) = delete;
  ~RunFinder() { Platform().FreeList(pHeader_); }

  // Clusters from cluster up to end (at most ClusterLimit), after those
  // taken before; entries holds the entry of cluster. False when the block
  // for the ends could not grow.
  bool Take(const std::uint8_t* entries, std::uint32_t cluster, std::uint32_t end) {
    while (cluster < end) {
      const std::size_t n = std::min<std::size_t>(end - cluster, kEntriesAtOnce);
      if (!Room(RunEdgeRoom(n))) {
        return false;
      }
      count_ = FindRunEdges(entries, scan_, cluster, n, edges_, count_);
      entries += n * scan_.width;
      cluster += static_cast<std::uint32_t>(n);
    }
    return true;
  }

  // The runs as a list, once every cluster up to limit was taken; null
  // when there was no room for it.
  FILE_LIST_HEADER* Finish(std::uint32_t limit) {
    if ((count_ & 1u) != 0) {
      if (!Room(1)) {
        return nullptr;
      }
      edges_[count_++] = limit;
    }
    if (pHeader_ == nullptr && !Room(0)) {
      return nullptr;
    }
    // Start and end to start and length, in place: the pairs are the records.
    for (std::size_t i = 0; i < count_; i += 2) {
      edges_[i + 1] -= edges_[i];
    }
    static_assert(sizeof(FILE_LIST_ENTRY) == 2 * sizeof(std::uint32_t));
    pHeader_->Reserved = 0;
    pHeader_->EntryCount = static_cast<std::uint32_t>(count_ / 2);
    FILE_LIST_HEADER* pList = pHeader_;
    pHeader_ = nullptr;
    return pList;
  }

 private:
  // Room for more ends after those there: the block grown to twice its
  // size or more through the platform's lists.
  bool Room(std::size_t more) {
    if (pHeader_ != nullptr && capacity_ - count_ >= more) {
      return true;
    }
    const std::size_t capacity = std::max({capacity_ * 2, count_ + more, std::size_t{4096}});
    auto* pHeader = static_cast<FILE_LIST_HEADER*>(
        Platform().AllocList(sizeof(FILE_LIST_HEADER) + capacity * sizeof(std::uint32_t)));
    if (pHeader == nullptr) {
      return false;
    }
    auto* edges = reinterpret_cast<std::uint32_t*>(pHeader + 1);
    if (count_ != 0) {
      std::memcpy(edges, edges_, count_ * sizeof(std::uint32_t));
    }
    Platform().FreeList(pHeader_);
    pHeader_ = pHeader;
    edges_ = edges;
    capacity_ = capacity;
    return true;
  }

  RunEdgeScan scan_;
  FILE_LIST_HEADER* pHeader_ = nullptr;
  std::uint32_t* edges_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// Each piece of the FAT, as it is read, taken by a RunFinder: the clusters
// whose entries it holds, from 2 up to the limit.
struct PieceTaker {
  RunFinder* finder;
  std::size_t width;
  std::uint32_t limit;
  std::uint32_t next = 2;
  bool failed = false;

  static void Take(void* context, const std::uint8_t* piece, std::size_t firstByte,
                   std::size_t bytes) {
    auto& self = *static_cast<PieceTaker*>(context);
    // Sectors hold whole entries: a piece starts and ends between two.
    const std::size_t first = firstByte / self.width;
    const std::size_t end = std::min<std::size_t>((firstByte + bytes) / self.width, self.limit);
    if (self.failed || end <= self.next) {
      return;
    }
    self.failed = !self.finder->Take(piece + (self.next - first) * self.width, self.next,
                                     static_cast<std::uint32_t>(end));
    self.next = static_cast<std::uint32_t>(end);
  }
};

int BuildWith(const RunEdgeScan& scan, FILE_LIST_HEADER** pList) {
  // The copy holds FatEntryCount entries; ClusterLimit never passes it.
  const std::uint32_t limit = VolData.ClusterLimit;
  RunFinder finder(scan);
  PieceTaker taker{&finder, scan.width, limit};
  if (ReadFATInPieces(kPieceBytes, PieceTaker::Take, &taker) == 0) {
    DebugTrace::Error(fatextents::HostText::kBuildClusterStateListReadInvalidFATFailed, -1);
    return 0;
  }
  FILE_LIST_HEADER* pHeader = nullptr;
  if (!taker.failed && taker.next == limit) {
    pHeader = finder.Finish(limit);
  }
  if (pHeader == nullptr) {
    DebugTrace::Error(fatextents::HostText::kBuildClusterStateListOperatorNew, -1);
    return 0;
  }
  *pList = pHeader;
  return 1;
}

}  // namespace

int BuildClusterStateList(ClusterState state, FILE_LIST_HEADER** pList) {
  const bool free = state == ClusterState::kFree;
  if (VolData.IsFAT32 != 0) {
    return BuildWith({4, kFat32EntryMask, free ? 0 : Fat32Entries::kBadMark}, pList);
  }
  return BuildWith({2, 0xFFFFu, free ? 0 : Fat16Entries::kBadMark}, pList);
}

}  // namespace fatextents
