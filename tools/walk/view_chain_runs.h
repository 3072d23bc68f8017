// The runs of one cluster chain followed through the FAT view, for `runs` on
// a FAT12 volume, which the library does not open: the runs the library
// gives for the same chain on FAT16 and FAT32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fatview/volume.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// Appends the runs of the chain from first to *runs: a run goes on while a
// cluster's entry names the cluster after it, and the chain ends after the
// first cluster whose entry names no data cluster (an end mark, a free
// entry, the bad mark, a value out of range), that cluster included; 0 (an
// empty file) gives none. False, with *error, when the first cluster is no
// data cluster (as the library refuses it on FAT16 and FAT32), when the
// chain holds more clusters than the volume has (it loops) or when an entry
// cannot be read; *runs then holds what was followed.
bool FollowChainRuns(fatview::Volume& view, std::uint32_t first, std::vector<ClusterRun>* runs,
                     std::string* error);

}  // namespace fatextents::tool
