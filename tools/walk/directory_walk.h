// The command's walk over the directories of a volume: the walk of
// src/treewalk (its order, its claims, what it refuses), with the command's
// listings plugged in: the directories the walk takes next listed on a few
// threads in the walk's order, within a window of bytes (ListingsAhead), for
// the model of `report` and `map` (volume_walk.h) and for `files` alike;
// why this one: docs/performance.md, "One listing strategy".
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
// lister (after Prepare) lists each directory on this thread; with ahead,
// the directories the walk takes next are listed ahead on its threads and
// taken from there, and a directory not listed ahead, or whose listing read
// another part of its chain than the walk's order allows, is listed here.
// The calls are the same with or without ahead.
void WalkDirectories(fatview::Volume& view, DirectoryLister& lister, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress = {}, ListingsAhead* ahead = nullptr);

}  // namespace fatextents::tool
