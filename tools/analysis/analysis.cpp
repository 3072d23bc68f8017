// The analysis put together: the chains walked, with bits where owners are
// not needed, then summarized.
#include "analysis/analysis.h"

#include <vector>

#include "analysis/claims.h"
#include "analysis/parallel_walk.h"
#include "analysis/summary.h"

namespace fatextents::tool {

const char* ChainEndName(ChainEnd end) {
  switch (end) {
    case ChainEnd::kNone:
      return "none";
    case ChainEnd::kEndMark:
      return "end";
    case ChainEnd::kFree:
      return "free";
    case ChainEnd::kBad:
      return "bad";
    case ChainEnd::kOutOfRange:
      return "out_of_range";
    case ChainEnd::kLoop:
      return "loop";
    case ChainEnd::kJoin:
      return "join";
  }
  // Reached only by a value outside the enumerators, as every case above returns.
  return "?";
}

double VolumeAnalysis::FragmentedShare() const {
  // With no such file the division would be 0/0, a NaN; 3 fragmented of 12 gives 0.25.
  return filesWithClusters == 0
             ? 0.0
             : static_cast<double>(fragmentedFiles) / static_cast<double>(filesWithClusters);
}

double VolumeAnalysis::AverageFragments() const {
  // 30 runs over 12 files give 2.5; 1.0 means that no file is fragmented.
  return filesWithClusters == 0
             ? 0.0
             : static_cast<double>(fileFragments) / static_cast<double>(filesWithClusters);
}

VolumeAnalysis Analyze(const VolumeModel& model, std::size_t topCount, Owners owners) {
  VolumeAnalysis out;
  // The arrays are indexed by cluster number, which starts at 2: 100 clusters need entries 0 to
  // 101.
  const std::size_t entries = static_cast<std::size_t>(model.layout.clusterCount) + 2;
  // A FAT of another size gives an analysis with every count zero and no other sign of failure.
  if (model.fat.size() != entries) {
    return out;
  }
  out.crossLinked.assign(entries);
  std::uint64_t claimedInUse = 0;
  if (owners == Owners::kIfNeeded) {
    ClusterArray<std::uint64_t> claimed;
    std::vector<NodeTally> tallies;
    if (WalkWithBits(model, &out.chains, &claimedInUse, &claimed, &tallies)) {
      // On this path owner stays empty, and the bits stand in for it in the summary.
      NodeTally::AddUp(tallies, topCount, out);
      SummarizeClusters(model, BitClaims(claimed.data()), claimedInUse, out);
      return out;
    }
    // A circle or a cross-link: again, in order, with the owner of every
    // cluster.
    out = VolumeAnalysis{};
    out.crossLinked.assign(entries);
    // This total lives outside out, so the reset above does not clear it.
    claimedInUse = 0;
  }
  out.owner.resize(entries);  // zeros (ClusterArray)
  // claims holds a pointer into out.owner, so the resize has to come first.
  OwnerClaims claims(out.owner.data());
  std::vector<NodeTally> tally(1, NodeTally(model.layout));
  WalkInOrder(model, claims, out, &claimedInUse, tally.data());
  NodeTally::AddUp(tally, topCount, out);
  SummarizeClusters(model, claims, claimedInUse, out);
  return out;
}

}  // namespace fatextents::tool
