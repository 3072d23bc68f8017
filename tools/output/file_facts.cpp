// Byte ranges and allocation of a file's runs.
#include "output/file_facts.h"

#include <algorithm>

namespace fatextents::tool {

std::vector<ByteRange> FileByteRanges(const FileFacts& file, const fatview::Geometry& layout,
                                      std::uint64_t volumeOffset) {
  std::vector<ByteRange> ranges;
  std::uint64_t left = file.size;
  for (const ClusterRun& run : file.extents) {
    if (!file.directory && left == 0) {
      break;
    }
    // A run past the end of the data region is cut where the region ends; a
    // chain of the FAT never holds one, a damaged one might.
    if (!layout.IsValidCluster(run.start)) {
      continue;
    }
    const std::uint64_t inRegion =
        std::min<std::uint64_t>(run.count, std::uint64_t{layout.MaxCluster()} - run.start + 1);
    std::uint64_t length = inRegion * layout.ClusterBytes();
    if (!file.directory) {
      length = std::min(length, left);
      left -= length;
    }
    ranges.push_back({volumeOffset + layout.ClusterOffset(run.start), length});
  }
  return ranges;
}

std::uint64_t AllocatedBytes(const FileFacts& file, const fatview::Geometry& layout) {
  std::uint64_t clusters = 0;
  for (const ClusterRun& run : file.extents) {
    clusters += run.count;
  }
  return clusters * layout.ClusterBytes();
}

}  // namespace fatextents::tool
