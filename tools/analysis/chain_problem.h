// What `fatextents files` finds wrong with one entry's chain as ChainRunner
// walked it, and the lost clusters of the whole walk: the findings of the
// files listing, decided here (damage.h holds those of the report and map).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/chain_runner.h"
#include "analysis/clusters_for_size.h"

namespace fatextents::tool {

// A chain that is not what its entry says, with the entry's paths: the
// entry itself is long gone when the errors are written.
struct ChainProblem {
  ChainStop stop;
  std::uint64_t clustersNeeded = 0;  // for a file's size
  bool sizeDisagrees = false;
  bool directory = false;
  bool root = false;
  std::uint64_t size = 0;
  std::string path;      // UTF-8
  std::string textPath;  // escaped for a terminal
};

// The problem of an entry's chain, its paths left empty: a file whose chain
// holds other than the clusters its size needs (unless the chain stopped at
// a circle or at another chain, which cut it), a directory other than the
// root without a first cluster, or a chain that ends other than on an end
// mark. Nothing for a sound chain.
std::optional<ChainProblem> FindChainProblem(const ChainStop& stop, bool directory, bool root,
                                             std::uint64_t size,
                                             const ClustersForSize& clustersFor);

// The clusters of a walked chain that count as in use: every cluster but the
// last of one that ends on a free entry or the bad mark, whose entry says
// it is not.
inline std::uint64_t ClustersInUse(const ChainStop& stop) {
  const bool lastNotInUse =
      stop.clusters != 0 && (stop.end == ChainEnd::kFree || stop.end == ChainEnd::kBad);
  return stop.clusters - (lastNotInUse ? 1u : 0u);
}

// The message of a problem; joinedPath is the path of the entry whose
// clusters a joining chain runs into.
std::string ProblemMessage(const ChainProblem& problem, const std::string& joinedPath);

// Lost clusters: in use in the FAT (inUse), reached from no entry (the
// walks of every entry took claimed of them). Only a walk of every entry can
// tell them. "3 lost clusters: in use in the FAT, reached from no entry", or
// nothing.
std::optional<std::string> LostClusters(std::uint64_t inUse, std::uint64_t claimed);

}  // namespace fatextents::tool
