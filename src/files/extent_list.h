// Turning a cluster chain into the list of runs handed to the host.
#pragma once

#include <cstdint>

#include "fatextents.h"

namespace fatextents {

// Walks the chain that starts at firstCluster through the in-memory FAT and
// stores in *pList a new block holding its runs in chain order. The first
// cluster always belongs to the chain; it ends before the first value that
// is not a valid cluster. Returns 1 with the list stored; 0, with *pList
// untouched, when the chain runs in a circle (it passes more clusters than
// the volume holds) or the block cannot be allocated.
int BuildFileList(FILE_LIST_HEADER** pList, std::uint32_t firstCluster);

}  // namespace fatextents
