// The clusters in use that no file or directory reaches, as chains.
#pragma once

#include "analysis/analysis.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// Clusters in use that no node reached, grouped into chains: first from
// every head (a lost cluster no other lost cluster points to), then what is
// left, which can only be circles.
// claims must hold every cluster the walks claimed (OwnerClaims or
// BitClaims, the two made here); the chains are added to out.lostChains.
template <class Claims>
void FindLostChains(const VolumeModel& model, const Claims& claims, VolumeAnalysis& out);

}  // namespace fatextents::tool
