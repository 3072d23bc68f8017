// The free and the bad clusters of the open volume as runs, from the
// library's FAT copy.
#pragma once

#include "fatextents.h"
#include "fatruns/run_edges.h"

namespace fatextents {

enum class ClusterState { kFree, kBad };

// Reads the first FAT into the library's copy (once, in pieces) and stores in
// *pList a new list of the runs of data clusters (2 .. ClusterLimit - 1)
// whose entry is 0 (kFree) or the bad-cluster mark (kBad), lowest first.
// Returns 1; 0 when the FAT cannot be read or the list not allocated, *pList
// unchanged. The vector code that looks at the entries is src/fatruns's
// (UseRunKernel there).
int BuildClusterStateList(ClusterState state, FILE_LIST_HEADER** pList);

}  // namespace fatextents
