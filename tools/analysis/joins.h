// Chains that run into clusters another chain claimed first: the rest of
// each such chain is the rest of the other one, so its figures are put
// together from the other chain's, and the shared tail is walked once
// however many chains run into it.
#pragma once

#include <vector>

#include "analysis/analysis.h"
#include "analysis/chain_walk.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// Completes the figures of every joined chain in out.chains (clusters,
// fragments, what stopped it: as if the chain had been walked to its end),
// and records each join as a CrossLink in out.crossLinks (sorted by first,
// then second node) and its shared clusters in out.crossLinked. joins come
// from the walk in node order with owners, which left each joined chain's
// own clusters in out.chains. Each owner's own clusters are walked once
// more, and each shared cluster is marked once: O(clusters) in all.
void ResolveJoins(const VolumeModel& model, const std::vector<Join>& joins, VolumeAnalysis& out);

}  // namespace fatextents::tool
