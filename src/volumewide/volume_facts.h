// The volume's layout and health, read afresh from its boot sector, FSInfo,
// backup boot sector and FAT copies.
#pragma once

#include "fatextents.h"
#include "platform/platform.h"

namespace fatextents {

// Fills every member of *facts but Size from the volume behind hVolume. The
// FAT type, cluster count and layout are the FAT format's (type by cluster
// count), as fsck.fat reads them. Returns 1; 0 when the boot sector holds no
// usable BPB, a read other than that of the last sector fails, or there is
// no memory for the first FAT. *facts may be partly filled then.
int ReadVolumeFacts(VolumeHandle hVolume, FATEXTENTS_VOLUME_FACTS* facts);

}  // namespace fatextents
