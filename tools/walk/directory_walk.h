// The command's walk over the directories of a volume: the walk of
// src/treewalk (its order, its claims, what it refuses), with the command's
// listings plugged in: the walk's own (DirectoryLister), and those made
// ahead of it on a few threads (ListingsAhead), the one strategy of
// LoadVolumeModel (volume_walk.h) and of `fatextents files`.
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
// With ahead, the directories the walk takes next are listed ahead on its
// threads, and taken from there; a directory without a listing, or whose
// listing read another part of its chain than the walk's order allows, is
// listed on this thread through lister (Prepared before). The calls are the
// same with or without ahead.
void WalkDirectories(fatview::Volume& view, DirectoryLister& lister, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress = {}, ListingsAhead* ahead = nullptr);

}  // namespace fatextents::tool
