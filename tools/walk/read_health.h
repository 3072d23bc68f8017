// Reading the health of a volume the command opened (model/volume_health.h).
#pragma once

#include <cstdint>

#include "model/volume_health.h"
#include "model/volume_model.h"
#include "walk/opened_volume.h"

namespace fatextents::tool {

// Reads the boot sector, FSInfo, backup boot sector and every FAT copy of
// volume, and works out where its bytes end. The other copies are held
// against the first FAT's bytes as model (walked from volume) holds them
// where its entries are those bytes (FAT16, and FAT32 whose entries have
// none of their top four bits set), else against the first FAT read again a
// block at a time. A read that fails is recorded in the facts; nothing fails
// as a whole.
// volume's source must allow reads from two threads at once (pread does).
VolumeHealthFacts ReadHealth(OpenedVolume& volume, const VolumeModel& model);

// The first data cluster that does not lie wholly inside volume's bytes
// (VolumeHealthFacts::firstUnreadableCluster): 0xFFFFFFFF when every one
// does.
std::uint32_t CutShortFrom(OpenedVolume& volume);

}  // namespace fatextents::tool
