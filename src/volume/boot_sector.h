// The boot sector and the volume geometry worked out from its BPB.
#pragma once

#include <cstdint>

namespace fatextents {

// Reads sector 0 into VolData.BootSector (cleared first, so that a failed
// read leaves nothing of an earlier volume in it) and decides the FAT type by
// the BPB's layout and count of data clusters (ondisk/fat_type.h): FAT12 is
// refused, and the type text plays no part. Also refuses a BPB whose sector size is not 512, 1024,
// 2048 or 4096, whose cluster size is 0, whose regions leave no data cluster, or whose FAT reaches
// 4 GiB. Returns the BPB (the boot sector from BPB_BytsPerSec on), or null.
const std::uint8_t* ReadBPB();

// Reads the boot sector and fills the geometry of VolData. Returns 1 when the
// geometry is set; 0 when ReadBPB failed, with no geometry field changed.
int InitializeVolData();

}  // namespace fatextents
