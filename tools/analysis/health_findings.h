// What the volume's health shows (model/volume_health.h), finding by
// finding, and which of them need repair: the ones `fsck.fat -n` reports as
// needing it (and then exits 1 for), which make `report` exit 1 too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fatview/geometry.h"
#include "model/volume_health.h"

namespace fatextents::tool {

struct HealthFinding {
  const char* kind;  // "boot_dirty", "fat_copy_differs", ...: the JSON's name for it
  std::string message;
  bool needsRepair = false;
};

// The findings, in the order of the health's facts. FSInfo's free count is
// held against freeCounted, the first FAT's count of free clusters, only on
// a volume whose chains have no damage: a repair of that changes the count
// (fsck.fat frees lost clusters and cuts broken chains before it counts),
// and the volume needs repair already. Needing repair: the boot sector's dirty bit, FAT entry 1's
// clean-shutdown bit cleared, a FAT copy that differs from the first or
// cannot be read, FSInfo with a bad signature or unreadable, a free count
// that is set and differs from the counted one, a FAT32 volume without a
// backup boot sector that has room for one, and an image cut short. Not:
// FAT entry 1's disk-error bit, a free count not set, the next-free hint, a
// backup boot sector that differs (fsck.fat leaves those alone).
std::vector<HealthFinding> HealthFindings(const VolumeHealthFacts& health,
                                          const fatview::Geometry& layout,
                                          std::uint64_t freeCounted, bool chainsDamaged);

bool NeedsRepair(const std::vector<HealthFinding>& findings);

}  // namespace fatextents::tool
