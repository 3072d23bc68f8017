// What `report` and `map` do first: open the volume, walk it into a model
// with a progress bar, and say on stderr why when that fails.
#pragma once

#include <string>

#include "commands/commands.h"
#include "model/volume_model.h"
#include "walk/volume_walk.h"

namespace fatextents::tool {

// Opens the volume of source into *volume and walks it into *model, its 8.3
// names read in source's code page, showing progress on stderr when it is a
// terminal. False when the volume cannot be opened or its FAT cannot be
// read, after a line on stderr naming the volume and the reason (and the
// partition list, when no partition could be chosen on its own); the
// command then exits with kExitUsage.
bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model);

}  // namespace fatextents::tool
