// The damage a walk and an analysis found, as one yes or no and as one line.
#include "analysis/damage.h"

#include <cstddef>
#include <cstdint>

namespace fatextents::tool {

namespace {

bool Covers(const VolumeModel& model, const VolumeAnalysis& analysis) {
  const std::size_t entries = static_cast<std::size_t>(model.layout.clusterCount) + 2;
  return model.fat.size() == entries && analysis.crossLinked.size() == entries &&
         analysis.chains.size() == model.nodes.size();
}

// ", 3 lost clusters" when count is not 0; one and many spelled out.
void AddCount(std::uint64_t count, const char* one, const char* many, std::string* text) {
  if (count == 0) {
    return;
  }
  *text += text->empty() ? "damage found: " : ", ";
  *text += std::to_string(count);
  *text += ' ';
  *text += count == 1 ? one : many;
}

}  // namespace

bool VolumeHasDamage(const VolumeModel& model, const VolumeAnalysis& analysis) {
  if (!Covers(model, analysis)) {
    return true;
  }
  // brokenChains holds the circles (ChainEnd::kLoop) too; clustersLost is
  // counted from the FAT and the clusters the walks claimed, so it is exact
  // whether the lost chains were grouped with owners or with bits.
  return !model.walkErrors.empty() || !analysis.sizeMismatches.empty() ||
         !analysis.brokenChains.empty() || !analysis.crossLinks.empty() ||
         analysis.clustersLost != 0 || (model.exFat.has_value() && model.exFat->HasDamage());
}

std::string DamageSummary(const VolumeModel& model, const VolumeAnalysis& analysis) {
  if (!Covers(model, analysis)) {
    return "damage found: the FAT does not fit the volume";
  }
  std::string text;
  AddCount(analysis.sizeMismatches.size(), "chain that disagrees with its size",
           "chains that disagree with their sizes", &text);
  AddCount(analysis.brokenChains.size(), "broken or circular chain", "broken or circular chains",
           &text);
  AddCount(analysis.crossLinks.size(), "cross-link", "cross-links", &text);
  AddCount(analysis.clustersLost, "lost cluster", "lost clusters", &text);
  AddCount(model.walkErrors.size(), "directory not listed in full",
           "directories not listed in full", &text);
  if (model.exFat.has_value()) {
    const ExFatFacts& facts = *model.exFat;
    AddCount(facts.volumeProblems.size(), "problem of the volume's own structures",
             "problems of the volume's own structures", &text);
    AddCount(facts.entryProblems.size(), "damaged directory entry set or listing",
             "damaged directory entry sets or listings", &text);
    AddCount(facts.heldButFree, "cluster held by a file but free in the bitmap",
             "clusters held by files but free in the bitmap", &text);
  }
  return text;
}

}  // namespace fatextents::tool
