// Reading the health of a volume the command opened (model/volume_health.h).
#pragma once

#include "model/volume_health.h"
#include "walk/opened_volume.h"

namespace fatextents::tool {

// Reads the boot sector, FSInfo, backup boot sector and every FAT copy of
// volume (the first FAT again, a block at a time beside each other copy),
// and works out where its bytes end. A read that fails is recorded in the
// facts; nothing fails as a whole.
VolumeHealthFacts ReadHealth(OpenedVolume& volume);

}  // namespace fatextents::tool
