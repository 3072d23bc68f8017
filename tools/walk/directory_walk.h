// The command's walk over the directories of a volume: the walk of
// src/treewalk (its order, its claims, what it refuses), with the command's
// listings plugged in. LoadVolumeModel (volume_walk.h) builds its model
// from listings made before on a few threads (DirectoryLister::ListAll);
// `fatextents files` has the directories the walk takes next listed on a
// few threads in the walk's order, within a window of bytes
// (ListingsAhead), so that its memory does not grow with its files. Why
// two: docs/performance.md, "One listing strategy".
#pragma once

#include "fatview/volume.h"
#include "treewalk/tree_walk.h"
#include "walk/directory_lister.h"
#include "walk/listings_ahead.h"

namespace fatextents::tool {

using treewalk::DirectoryProgress;
using treewalk::DirectoryVisitor;
using treewalk::WalkedDirectory;

// Walks every directory of view from the root (treewalk::WalkDirectories).
// lister holds the listings made before (ListAll), or none (Prepare): a
// directory without one, or whose listing read another part of its chain
// than the walk's order allows, is listed on this thread. With ahead, the
// directories the walk takes next are listed ahead on its threads, and
// taken from there. The calls are the same whatever lister holds, with or
// without ahead.
void WalkDirectories(fatview::Volume& view, DirectoryLister& lister, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress = {}, ListingsAhead* ahead = nullptr);

}  // namespace fatextents::tool
