// Whether a volume is damaged, as the commands that read a whole volume
// decide their exit status: the one place that says which findings count.
#pragma once

#include <string>

#include "analysis/analysis.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// True when the walk and the analysis of the model found damage: a file
// whose chain disagrees with its size, a chain that is broken (ends on a
// free or bad entry, leaves the data clusters, or a directory without a
// first cluster) or runs in a circle, chains that share clusters, clusters
// in use that nothing reaches, or a directory that could not be listed in
// full. Bad clusters marked as such and free space are no damage. The
// answer is the same whichever Owners the analysis was taken with. An
// analysis that does not cover the model (a FAT that does not fit the
// volume, which Analyze leaves empty) counts as damage: nothing vouches for
// the volume.
bool VolumeHasDamage(const VolumeModel& model, const VolumeAnalysis& analysis);

// The damage found, counted in one line for stderr ("damage found: 2 chains
// that disagree with their sizes, 1 cross-link, 3 lost clusters"); empty
// exactly when VolumeHasDamage is false.
std::string DamageSummary(const VolumeModel& model, const VolumeAnalysis& analysis);

}  // namespace fatextents::tool
