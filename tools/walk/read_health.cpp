// The volume's health, read through the volume's window.
#include "walk/read_health.h"

#include <algorithm>
#include <vector>

namespace fatextents::tool {

VolumeHealthFacts ReadHealth(OpenedVolume& volume) {
  const fatview::Geometry& g = volume.view().geometry();
  VolumeHealthFacts facts;
  std::vector<std::uint8_t> boot(g.bytesPerSector);
  // The boot sector was read to open the volume; should it fail now, its
  // fields read as zeros.
  if (!volume.source().ReadAt(0, boot.data(), boot.size())) {
    std::fill(boot.begin(), boot.end(), std::uint8_t{0});
  }
  facts.read = fatview::ReadVolumeHealth(volume.source(), g, boot.data(), nullptr);
  const VolumeLocation& at = volume.location();
  facts.imageEnd = at.offset + at.length;
  facts.volumeEnd = at.offset + std::uint64_t{g.totalSectors} * g.bytesPerSector;
  const std::uint64_t dataStart = std::uint64_t{g.firstDataSector} * g.bytesPerSector;
  if (at.length < facts.volumeEnd - at.offset) {
    const std::uint64_t readable =
        at.length > dataStart ? (at.length - dataStart) / g.ClusterBytes() : 0;
    facts.firstUnreadableCluster =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(readable + 2, 0xFFFFFFFFu));
  }
  return facts;
}

}  // namespace fatextents::tool
