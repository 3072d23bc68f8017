// src/files: files and directories on the open volume: matching a name
// against directory entries, resolving a short path to a first cluster, and
// turning a cluster chain into the list handed to the host. Reads go through
// src/volume.
//
// This file: resolving an upper-case short path to the first cluster of its
// file.
#pragma once

#include <cstdint>

namespace fatextents {

// The longest path that GetFirstCluster takes, in characters.
inline constexpr std::uint32_t kMaxWalkPath = 263;

// Splits a path in place: returns the next component, NUL-terminated where it
// ends, and moves *pCursor past it; null when no component is left. A run of
// backslashes is one separator, and no component is ever empty.
char* NextPathComponent(char** pCursor);

// Walks the directories from the root along path ("C:\DIR\FILE.TXT"; the
// first component, the drive, is skipped unread) and stores the first cluster
// of the entry it names in *pCluster: 0 for an empty file, and on FAT32 for
// the drive alone. Returns 1 on success; 0 on failure with *pCluster unchanged
// and every buffer released, also when the entry's first cluster is neither 0
// nor a data cluster.
int GetFirstCluster(const char* path, std::uint32_t* pCluster);

}  // namespace fatextents
