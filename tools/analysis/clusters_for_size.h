// How many clusters a file of a given size needs: the one rule that the
// report's tallies, `files`' chain checks and `runs`' size check share.
#pragma once

#include <bit>
#include <cstdint>

namespace fatextents::tool {

// The clusters of clusterBytes bytes that size bytes fill, the last one in part.
class ClustersForSize {
 public:
  explicit ClustersForSize(std::uint64_t clusterBytes)
      : clusterBytes_(clusterBytes == 0 ? 1 : clusterBytes),
        shift_(std::has_single_bit(clusterBytes_) ? std::countr_zero(clusterBytes_) : -1) {}

  // A shift where the cluster size is a power of two (as on every volume
  // the FAT format allows): a division per file is a good part of the cost
  // of a small file in the report.
  std::uint64_t operator()(std::uint64_t size) const {
    return shift_ >= 0 ? (size + clusterBytes_ - 1) >> shift_
                       : (size + clusterBytes_ - 1) / clusterBytes_;
  }

  std::uint64_t clusterBytes() const { return clusterBytes_; }

 private:
  std::uint64_t clusterBytes_;
  int shift_;
};

}  // namespace fatextents::tool
