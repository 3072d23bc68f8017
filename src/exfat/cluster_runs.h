// The clusters of an exFAT stream as runs of consecutive clusters: one run
// for a stream that needs no FAT chain (its FAT entries are not read,
// however large it is), else the FAT chain followed to its end mark, every
// walk bounded by the heap's cluster count.
#pragma once

#include <cstdint>
#include <vector>

#include "exfat/boot_region.h"
#include "exfat/fat_reader.h"
#include "exfat/problems.h"

namespace fatextents::exfat {

struct ClusterRun {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  bool operator==(const ClusterRun&) const = default;
};

struct StreamClusters {
  std::vector<ClusterRun> runs;
  std::uint64_t clusters = 0;  // in the runs
  // ceil(DataLength / cluster bytes); for a chain of unknown length (the
  // root directory), the chain's own length.
  std::uint64_t expected = 0;
  // A chain that stopped on damage: the last cluster taken, and the FAT
  // entry that stopped it (0 for a read failure or a run past the heap).
  std::uint32_t stopCluster = 0;
  std::uint32_t stopValue = 0;
  // The walk stopped at maxClusters before the chain's end.
  bool truncated = false;
  Problems problems;
};

// A stream with NoFatChain set: FirstCluster and the clusters after it, as
// many as dataLength needs, cut at the heap's last cluster.
StreamClusters ContiguousClusters(const BootRegion& boot, std::uint32_t firstCluster,
                                  std::uint64_t dataLength);

// A value for dataLength that says the length is the chain's own.
inline constexpr std::uint64_t kChainLength = UINT64_MAX;

// A stream on a FAT chain from firstCluster to the end mark 0xFFFFFFFF. It
// stops at a bad cluster (0xFFFFFFF7), any other value that is no heap
// cluster, a loop, an unreadable FAT block, or after maxClusters clusters
// (0: no cap but the heap's cluster count), and says which. When dataLength
// is not kChainLength, a chain of another length than it needs is
// kChainLengthMismatch.
StreamClusters ChainClusters(FatReader& fat, const BootRegion& boot, std::uint32_t firstCluster,
                             std::uint64_t dataLength, std::uint64_t maxClusters = 0);

// Either of the two, as the stream's NoFatChain flag says.
StreamClusters StreamClustersOf(FatReader& fat, const BootRegion& boot, std::uint32_t firstCluster,
                                std::uint64_t dataLength, bool noFatChain,
                                std::uint64_t maxClusters = 0);

}  // namespace fatextents::exfat
