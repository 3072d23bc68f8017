// Chains walked over the FAT view as the library's extent request walks
// them.
#include "walk/extent_walk.h"

#include <vector>

namespace fatextents::tool {

ExtentWalkEnd WalkExtents(fatview::Volume& view, std::uint32_t first,
                          const std::function<bool(std::uint32_t, std::uint32_t)>& onRun) {
  const fatview::Geometry& g = view.geometry();
  // The library's bounds: its FAT copy holds the entries of sectorsPerFat
  // sectors, and no cluster lies past them or past the data region.
  const std::uint32_t entryBytes = g.FatBits() == 32 ? 4 : 2;
  const std::uint64_t entries = std::uint64_t{g.bytesPerSector} * g.sectorsPerFat / entryBytes;
  const std::uint64_t dataLimit = std::uint64_t{g.clusterCount} + 2;
  const auto limit = static_cast<std::uint32_t>(dataLimit < entries ? dataLimit : entries);
  const std::uint64_t maxClusters = (limit > 2 ? limit - 2 : 0) + std::uint64_t{1};
  bool unread = false;
  const auto entryOf = [&](std::uint32_t cluster) {
    std::uint32_t value = 0;
    if (!view.NextCluster(cluster, &value)) {
      unread = true;
      return std::uint32_t{0};
    }
    return value;
  };
  std::uint64_t clusters = 0;
  std::uint32_t start = first;
  for (;;) {
    std::uint32_t last = start;
    if (last != 0 && limit > 2) {
      while (last < limit - 1 && entryOf(last) == last + 1) {
        ++last;
      }
    }
    const std::uint32_t next = last < entries ? entryOf(last) : 0;
    if (unread) {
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
  WalkExtents(view_, first_, [&](std::uint32_t start, std::uint32_t count) {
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
