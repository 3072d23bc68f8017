// The report's figures from the walked chains and the FAT's counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/analysis.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// The figures from the chains: counts of files and directories, the lists of
// the most fragmented, of broken chains and of size mismatches, the FAT's
// counts and the lost chains (through claims, which hold every claimed
// cluster).
// claimedInUse: the clusters in use that the walks claimed. Made for
// OwnerClaims and BitClaims.
template <class Claims>
void Summarize(const VolumeModel& model, std::size_t topCount, const Claims& claims,
               std::uint64_t claimedInUse, VolumeAnalysis& out);

}  // namespace fatextents::tool
