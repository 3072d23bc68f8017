// Chains walked over the FAT view as the library's extent request walks
// them.
#include "walk/extent_walk.h"

#include <algorithm>
#include <vector>

#include "ondisk/byte_order.h"
#include "ondisk/fat_entry.h"

namespace fatextents::tool {

namespace {

// The FAT entries of a walk, read in place from the sector the view keeps
// (a lookup a sector, not one an entry), and where the walk goes on past
// the entries held, as along a long file, from a window of the FAT read
// from source kWindowBytes at a time; FAT12's, which may straddle sectors,
// through NextCluster one at a time.
class EntryReader {
 public:
  EntryReader(fatview::Volume& view, fatview::ByteSource* source)
      : view_(view), source_(source), wide_(view.geometry().FatBits() == 32) {
    const fatview::Geometry& g = view.geometry();
    fatStart_ = std::uint64_t{g.reservedSectors} * g.bytesPerSector;
    fatBytes_ = std::uint64_t{g.sectorsPerFat} * g.bytesPerSector;
  }

  // False once an entry could not be read (Entry gave 0 for it).
  bool ok() const { return ok_; }

  std::uint32_t Entry(std::uint32_t cluster) {
    if (!Hold(cluster)) {
      std::uint32_t value = 0;
      if (!view_.NextCluster(cluster, &value)) {
        ok_ = false;
        return 0;
      }
      return value;
    }
    return Decode(cluster - first_);
  }

  // The last cluster of the run from start: the first from start whose
  // entry is not the cluster after it, or stop.
  std::uint32_t RunEnd(std::uint32_t start, std::uint32_t stop) {
    std::uint32_t last = start;
    while (last < stop) {
      if (!Hold(last)) {
        while (last < stop && Entry(last) == last + 1) {
          ++last;
        }
        return last;
      }
      // The entries held from last on, up to stop.
      const std::uint32_t at = last - first_;
      const std::uint32_t n = std::min(count_ - at, stop - last);
      const std::uint32_t k = wide_ ? Follow<4>(at, n, last) : Follow<2>(at, n, last);
      last += k;
      if (k < n) {
        break;
      }
    }
    return last;
  }

 private:
  // Holds the sector of cluster's entry; false when the view cannot give it
  // in place.
  bool Hold(std::uint32_t cluster) {
    if (cluster - first_ < count_) {
      return true;
    }
    if (count_ != 0 && cluster == first_ + count_ && Window(cluster)) {
      return true;
    }
    count_ = 0;
    if (!view_.FatEntriesAt(cluster, &bytes_, &count_)) {
      count_ = 0;
      return false;
    }
    first_ = cluster;
    return true;
  }

  // Reads the FAT from cluster's entry (the start of a sector, where the
  // entries held ended) into the window; false when it cannot.
  bool Window(std::uint32_t cluster) {
    const std::uint64_t width = wide_ ? 4 : 2;
    const std::uint64_t offset = cluster * width;
    if (source_ == nullptr || view_.geometry().FatBits() == 12 || offset >= fatBytes_) {
      return false;
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, fatBytes_ - offset));
    window_.resize(kWindowBytes);
    if (!source_->ReadAt(fatStart_ + offset, window_.data(), length)) {
      return false;
    }
    bytes_ = window_.data();
    first_ = cluster;
    count_ = static_cast<std::uint32_t>(length / width);
    return true;
  }

  std::uint32_t Decode(std::uint32_t at) const {
    return wide_ ? LoadLe32(bytes_ + 4 * std::size_t{at}) & kFat32EntryMask
                 : std::uint32_t{LoadLe16(bytes_ + 2 * std::size_t{at})};
  }

  // How many of the n held entries from index at each lead to the cluster
  // after their own (cluster is the first's).
  template <std::uint32_t kWidth>
  std::uint32_t Follow(std::uint32_t at, std::uint32_t n, std::uint32_t cluster) const {
    const std::uint8_t* p = bytes_ + kWidth * std::size_t{at};
    std::uint32_t k = 0;
    for (; k < n; ++k, p += kWidth) {
      const std::uint32_t value =
          kWidth == 4 ? LoadLe32(p) & kFat32EntryMask : std::uint32_t{LoadLe16(p)};
      if (value != cluster + k + 1) {
        break;
      }
    }
    return k;
  }

  static constexpr std::size_t kWindowBytes = std::size_t{64} << 10;

  fatview::Volume& view_;
  fatview::ByteSource* source_;
  bool wide_;
  std::uint64_t fatStart_ = 0;  // the first FAT's offset in the volume
  std::uint64_t fatBytes_ = 0;
  std::vector<std::uint8_t> window_;
  bool ok_ = true;
  const std::uint8_t* bytes_ = nullptr;
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace

ExtentWalkEnd WalkExtents(fatview::Volume& view, fatview::ByteSource* source, std::uint32_t first,
                          const std::function<bool(std::uint32_t, std::uint32_t)>& onRun) {
  const fatview::Geometry& g = view.geometry();
  // The library's bounds: its FAT copy holds the entries of sectorsPerFat
  // sectors, and no cluster lies past them or past the data region.
  const std::uint32_t entryBytes = g.FatBits() == 32 ? 4 : 2;
  const std::uint64_t entries = std::uint64_t{g.bytesPerSector} * g.sectorsPerFat / entryBytes;
  const std::uint64_t dataLimit = std::uint64_t{g.clusterCount} + 2;
  const auto limit = static_cast<std::uint32_t>(dataLimit < entries ? dataLimit : entries);
  const std::uint64_t maxClusters = (limit > 2 ? limit - 2 : 0) + std::uint64_t{1};
  EntryReader reader(view, source);
  std::uint64_t clusters = 0;
  std::uint32_t start = first;
  for (;;) {
    const std::uint32_t last = start != 0 && limit > 2 ? reader.RunEnd(start, limit - 1) : start;
    const std::uint32_t next = last < entries ? reader.Entry(last) : 0;
    if (!reader.ok()) {
      return ExtentWalkEnd::kUnread;
    }
    clusters += std::uint64_t{last - start} + 1;
    if (clusters > maxClusters) {
      return ExtentWalkEnd::kTooLong;
    }
    if (!onRun(start, last - start + 1)) {
      return ExtentWalkEnd::kStopped;
    }
    if (next < 2 || next >= limit) {
      return ExtentWalkEnd::kWhole;
    }
    start = next;
  }
}

void ExtentRuns::ForEachBlock(const Each& each) const {
  std::vector<ClusterRun> block;
  block.reserve(kBlockRuns);
  WalkExtents(view_, source_, first_, [&](std::uint32_t start, std::uint32_t count) {
    if (start != 0) {
      block.push_back({start, count});
    }
    if (block.size() == kBlockRuns) {
      Deliver(each, block);
      block.clear();
    }
    return true;
  });
  if (!block.empty()) {
    Deliver(each, block);
  }
}

}  // namespace fatextents::tool
