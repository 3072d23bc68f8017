// The volume's health as `report` shows it: what its boot sector, FSInfo,
// backup boot sector and FAT copies say (fatview/volume_health.h, read as
// the library's volume facts read it), and where the image ends against
// where the volume does. Read by walk/read_health.h; judged by
// analysis/health_findings.h.
#pragma once

#include <cstdint>

#include "fatview/volume_health.h"

namespace fatextents::tool {

struct VolumeHealthFacts {
  fatview::VolumeHealth read;
  // In bytes of VOLUME as given: where its bytes of the volume end (the
  // image, device or partition), and where the volume's boot sector says it
  // ends.
  std::uint64_t imageEnd = 0;
  std::uint64_t volumeEnd = 0;
  // The first data cluster that does not lie wholly before imageEnd; past
  // the last cluster when every one does.
  std::uint32_t firstUnreadableCluster = 0xFFFFFFFFu;

  bool CutShort() const { return imageEnd < volumeEnd || !read.lastSectorRead; }
};

}  // namespace fatextents::tool
