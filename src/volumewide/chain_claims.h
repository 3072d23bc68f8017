// The walk of one entry's chain for the enumeration: the runs that
// GetFATFileExtents gives the chain, each cluster given to the first chain
// that reaches it.
#pragma once

#include <cstdint>
#include <vector>

#include "fatextents.h"

namespace fatextents {

class ChainClaims {
 public:
  // A bit per cluster below VolData.ClusterLimit, none claimed.
  ChainClaims();

  // Stores in *runs the runs of the chain from first over the library's FAT
  // copy, as BuildFileList walks it: a chain ends at its first value that is
  // no data cluster, and first 0 (an empty file) gives the one run (0, 1).
  // A cluster claimed by an earlier walk ends the chain before it. Returns
  // the FATEXTENTS_DAMAGE_* bits of the walk (BROKEN, CIRCULAR,
  // CROSS_LINKED) and the clusters given in *clusters.
  std::uint32_t Walk(std::uint32_t first, std::vector<FILE_LIST_ENTRY>* runs,
                     std::uint64_t* clusters);

 private:
  bool Claimed(std::uint32_t cluster) const {
    return ((bits_[cluster / 64] >> (cluster % 64)) & 1u) != 0;
  }
  // Clusters passed together inside a run.
  static constexpr std::uint32_t kClaimBlock = 16;
  // True when each of the kClaimBlock clusters from first points to the next.
  bool BlockContinues(std::uint32_t first) const;
  bool RangeFree(std::uint32_t first, std::uint32_t count) const;
  void ClaimRange(std::uint32_t first, std::uint32_t count);

  std::vector<std::uint64_t> bits_;
};

}  // namespace fatextents
