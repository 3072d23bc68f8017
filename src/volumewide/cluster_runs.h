// The free and the bad clusters of the open volume as runs, from the
// library's FAT copy.
#pragma once

#include "fatextents.h"

namespace fatextents {

enum class ClusterState { kFree, kBad };

// Reads the first FAT into the library's copy (once, in pieces) and stores in
// *pList a new list of the runs of data clusters (2 .. ClusterLimit - 1)
// whose entry is 0 (kFree) or the bad-cluster mark (kBad), lowest first.
// Returns 1; 0 when the FAT cannot be read or the list not allocated, *pList
// unchanged.
int BuildClusterStateList(ClusterState state, FILE_LIST_HEADER** pList);

// The vector code that looks at a FAT32's entries: the widest the processor
// has (kWidest), at most AVX2, or the one every processor has. Tests name a
// narrower one so that each is seen to give the same runs.
enum class RunKernel { kWidest, kAvx2, kPortable };
void UseRunKernel(RunKernel kernel);

}  // namespace fatextents
