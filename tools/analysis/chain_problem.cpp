// The findings of `files`: a chain's problem and the lost clusters.
#include "analysis/chain_problem.h"

namespace fatextents::tool {

// The chain's end and its size are judged separately, and either one is enough to report it. A
// chain that stops on a free entry is reported even when its cluster count fits the size.
std::optional<ChainProblem> FindChainProblem(const ChainStop& stop, bool directory, bool root,
                                             std::uint64_t size,
                                             const ClustersForSize& clustersFor) {
  ChainProblem problem;
  problem.stop = stop;
  if (!directory) {
    problem.clustersNeeded = clustersFor(size);
    // A loop or join stop counts only the clusters before the meeting point, so comparing that
    // count with the size would prove nothing. With 512-byte clusters, 1000 bytes need (1000 +
    // 511) / 512 = 2, so a chain of 3 that reaches its end mark disagrees.
    problem.sizeDisagrees = stop.end != ChainEnd::kLoop && stop.end != ChainEnd::kJoin &&
                            problem.clustersNeeded != stop.clusters;
  }
  // On FAT12 and FAT16 the root directory lies outside the data clusters, so it has no first
  // cluster and that is no problem.
  const bool brokenDirectory = directory && stop.end == ChainEnd::kNone && !root;
  if (!problem.sizeDisagrees && !brokenDirectory &&
      (stop.end == ChainEnd::kEndMark || stop.end == ChainEnd::kNone)) {
    return std::nullopt;
  }
  problem.directory = directory;
  problem.root = root;
  problem.size = size;
  return problem;
}

std::string ProblemMessage(const ChainProblem& problem, const std::string& joinedPath) {
  const ChainStop& stop = problem.stop;
  std::string text;
  switch (stop.end) {
    // A file can get here too, with a size but no first cluster: text stays empty and the size
    // part below is the whole message.
    case ChainEnd::kNone:
      if (problem.directory && !problem.root) {
        text = "a directory without a first cluster";
      }
      break;
    case ChainEnd::kEndMark:
      break;
    case ChainEnd::kFree:
      text = "the chain ends on a free entry at cluster " + std::to_string(stop.cluster);
      break;
    case ChainEnd::kBad:
      text = "the chain ends on a bad-cluster mark at cluster " + std::to_string(stop.cluster);
      break;
    case ChainEnd::kOutOfRange:
      // Walk leaves cluster at 0 only when it refused the first cluster, and value then holds that
      // first cluster instead of an entry.
      text = stop.cluster == 0
                 ? "the first cluster " + std::to_string(stop.value) + " is no data cluster"
                 : "cluster " + std::to_string(stop.cluster) + " points to " +
                       std::to_string(stop.value) + ", which is no data cluster";
      break;
    case ChainEnd::kLoop:
      text = "the chain runs in a circle back to cluster " + std::to_string(stop.value) +
             ": runs listed up to there";
      break;
    case ChainEnd::kJoin:
      text = "the chain runs into the clusters of " + joinedPath + " at cluster " +
             std::to_string(stop.value) + ": runs listed up to there";
      break;
  }
  // Both parts can appear: "the chain ends on a free entry at cluster 5; 1000 bytes need 2
  // clusters, the chain has 1".
  if (problem.sizeDisagrees) {
    if (!text.empty()) {
      text += "; ";
    }
    text += std::to_string(problem.size) + (problem.size == 1 ? " byte needs " : " bytes need ") +
            std::to_string(problem.clustersNeeded) +
            (problem.clustersNeeded == 1 ? " cluster" : " clusters") + ", the chain has " +
            std::to_string(stop.clusters);
  }
  return text;
}

std::optional<std::string> LostClusters(std::uint64_t inUse, std::uint64_t claimed) {
  // The counts are unsigned, so without this test a larger claimed would wrap the subtraction to a
  // huge number.
  if (inUse <= claimed) {
    return std::nullopt;
  }
  const std::uint64_t lost = inUse - claimed;
  return std::to_string(lost) + (lost == 1 ? " lost cluster" : " lost clusters") +
         ": in use in the FAT, reached from no entry";
}

}  // namespace fatextents::tool
