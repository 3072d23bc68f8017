// What `report` and `map` do first, with the command's options: the walk
// room's OpenAndLoadVolume (walk/open_and_load_volume.h) with the progress
// bar on stderr, and the message written there when it fails.
#pragma once

#include <string>

#include "commands/commands.h"
#include "model/volume_model.h"
#include "walk/open_and_load_volume.h"
#include "walk/volume_walk.h"

namespace fatextents::tool {

// Opens the volume of source into *volume and walks it into *model, its 8.3
// names read in source's code page, showing progress on stderr when it is a
// terminal. False, with *error, when the code page cannot be converted, the
// volume cannot be opened or its FAT cannot be read: a message that names
// the volume and the reason (followed by the partition list, when no
// partition could be chosen on its own); the command then stops
// (StopCommand) with kExitUsage.
bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model,
                       std::string* error);

// The first half of it: the code page taken and the volume opened, false
// with *error as above.
bool OpenVolumeToWalk(const VolumeOptions& source, OpenedVolume* volume, std::string* error);

// The same, the message written on stderr ("fatextents: ...") when it fails.
bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model);

}  // namespace fatextents::tool
