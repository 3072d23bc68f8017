// The damage a walk and an analysis found, as one yes or no.
#include "analysis/damage.h"

#include <cstddef>

namespace fatextents::tool {

bool VolumeHasDamage(const VolumeModel& model, const VolumeAnalysis& analysis) {
  const std::size_t entries = static_cast<std::size_t>(model.layout.clusterCount) + 2;
  const bool covered = model.fat.size() == entries && analysis.crossLinked.size() == entries &&
                       analysis.chains.size() == model.nodes.size();
  if (!covered) {
    return true;
  }
  // brokenChains holds the circles (ChainEnd::kLoop) too; clustersLost is
  // counted from the FAT and the clusters the walks claimed, so it is exact
  // whether the lost chains were grouped with owners or with bits.
  return !model.walkErrors.empty() || !analysis.sizeMismatches.empty() ||
         !analysis.brokenChains.empty() || !analysis.crossLinks.empty() ||
         analysis.clustersLost != 0;
}

}  // namespace fatextents::tool
