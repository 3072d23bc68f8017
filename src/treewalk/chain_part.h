// How much of its chain a directory's listing may read, so that a cluster is
// listed as part of one directory only: a directory chain claims its clusters
// from its first one on, up to its end or to the first cluster another
// directory's chain claimed, and its listing stops there. Directory chains
// that run into each other, or entries that point into a directory's own
// chain, then cost the clusters of the volume and not their product.
#pragma once

#include <cstdint>

#include "fatview/volume.h"

namespace fatextents::treewalk {

// The part of a directory's chain that its listing may read.
struct ChainPart {
  // False: the whole chain, to its end, where a broken link or a circle
  // fails the listing as it always does. True: the chain runs into clusters
  // another directory claimed, and the listing reads `clusters` of it (0:
  // the directory starts inside another one's chain and is not listed).
  bool limited = false;
  std::uint32_t clusters = 0;
  bool operator==(const ChainPart& other) const = default;
};

// Claims the chain from start (a data cluster) through the view's FAT
// entries with claim(cluster), which returns false for a cluster claimed
// already, and says how far a listing of it may read. A chain that comes
// back to a cluster it claimed itself runs in a circle: that is no other
// directory's, so its listing reads the whole chain and fails on the circle
// as before. Steps at most once per cluster claimed, plus the steps to tell
// such a circle from another directory's clusters.
template <class Claim>
ChainPart ClaimDirectoryChain(fatview::Volume& view, std::uint32_t start, Claim&& claim) {
  const fatview::Geometry& g = view.geometry();
  const FatFormat& format = g.Format();
  if (!g.IsValidCluster(start)) {
    return ChainPart{};  // the listing fails on it
  }
  std::uint32_t claimed = 0;
  std::uint32_t cluster = start;
  for (;;) {
    if (!claim(cluster)) {
      break;
    }
    ++claimed;
    std::uint32_t next = 0;
    if (!view.NextCluster(cluster, &next) || format.IsEndOfChain(next) || !g.IsValidCluster(next)) {
      return ChainPart{};  // the listing meets the same end, or fails on it
    }
    cluster = next;
  }
  // cluster was claimed already: by this chain (a circle), or another's.
  std::uint32_t at = start;
  for (std::uint32_t k = 0; k < claimed; ++k) {
    if (at == cluster) {
      return ChainPart{};
    }
    std::uint32_t next = 0;
    if (!view.NextCluster(at, &next)) {
      break;
    }
    at = next;
  }
  return ChainPart{true, claimed};
}

}  // namespace fatextents::treewalk
