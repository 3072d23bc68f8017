// What `report` and `map` do first: open the volume and walk it into a
// model, its progress told to an observer (walk_observer.h).
#pragma once

#include <string>

#include "disk/volume_choice.h"
#include "model/volume_model.h"
#include "walk/opened_volume.h"
#include "walk/walk_observer.h"

namespace fatextents::tool {

// Opens the volume that request chooses in path into *volume, its 8.3 names
// read in code page codePage, and walks it into *model, telling observer.
// False, with *error, when the code page cannot be converted, the volume
// cannot be opened or its FAT cannot be read: a message that names the
// volume and the reason (followed by the partition list, when no partition
// could be chosen on its own). observer hears of the walk only once the
// volume is open.
bool OpenAndLoadVolume(const std::string& path, const VolumeRequest& request, unsigned codePage,
                       OpenedVolume* volume, VolumeModel* model, WalkObserver& observer,
                       std::string* error);

// The first half of it: the code page taken and the volume opened, false
// with *error as above.
bool OpenVolumeToWalk(const std::string& path, const VolumeRequest& request, unsigned codePage,
                      OpenedVolume* volume, std::string* error);

// "code page N is not one this system can convert".
std::string CodePageError(unsigned codePage);

}  // namespace fatextents::tool
