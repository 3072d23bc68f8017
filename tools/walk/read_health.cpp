// The volume's health, read through the volume's window.
#include "walk/read_health.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace fatextents::tool {

namespace {

// The first FAT's bytes from the model's entries, into *bytes; false when
// they cannot be had so (a FAT the walk cut short, FAT32 entries with top
// bits set, which the entries leave out).
bool FirstFatBytes(const fatview::Geometry& g, const VolumeModel& model,
                   std::vector<std::uint8_t>* bytes, const std::uint8_t** first) {
  const std::size_t length = fatview::FatEntryBytes(g);
  const std::size_t width = g.FatBits() == 32 ? 4 : 2;
  if (g.type == fatview::FatType::kFat12 || !model.fatCounts.has_value() ||
      model.fatCounts->fat32ReservedBits != 0 || model.fat.size() * width < length) {
    return false;
  }
  if (width == 4 && std::endian::native == std::endian::little) {
    // The entries' bytes are the FAT's: no copy.
    *first = reinterpret_cast<const std::uint8_t*>(model.fat.data());
    return true;
  }
  bytes->resize(length);
  for (std::size_t i = 0; i * width < length; ++i) {
    const std::uint32_t value = model.fat[i];
    for (std::size_t k = 0; k < width && i * width + k < length; ++k) {
      (*bytes)[i * width + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
  }
  *first = bytes->data();
  return true;
}

}  // namespace

VolumeHealthFacts ReadHealth(OpenedVolume& volume, const VolumeModel& model) {
  const fatview::Geometry& g = volume.view().geometry();
  VolumeHealthFacts facts;
  std::vector<std::uint8_t> boot(g.bytesPerSector);
  // The boot sector was read to open the volume; should it fail now, its
  // fields read as zeros.
  if (!volume.source().ReadAt(0, boot.data(), boot.size())) {
    std::fill(boot.begin(), boot.end(), std::uint8_t{0});
  }
  std::vector<std::uint8_t> fatBytes;
  const std::uint8_t* first = nullptr;
  if (!FirstFatBytes(g, model, &fatBytes, &first)) {
    first = nullptr;
  }
  facts.read = fatview::ReadVolumeHealth(volume.source(), g, boot.data(), first);
  const VolumeLocation& at = volume.location();
  facts.imageEnd = at.offset + at.length;
  facts.volumeEnd = at.offset + std::uint64_t{g.totalSectors} * g.bytesPerSector;
  facts.firstUnreadableCluster = CutShortFrom(volume);
  return facts;
}

std::uint32_t CutShortFrom(OpenedVolume& volume) {
  const fatview::Geometry& g = volume.view().geometry();
  const std::uint64_t length = volume.location().length;
  const std::uint64_t dataStart = std::uint64_t{g.firstDataSector} * g.bytesPerSector;
  if (length >= std::uint64_t{g.totalSectors} * g.bytesPerSector) {
    return 0xFFFFFFFFu;
  }
  const std::uint64_t readable = length > dataStart ? (length - dataStart) / g.ClusterBytes() : 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(readable + 2, 0xFFFFFFFFu));
}

}  // namespace fatextents::tool
