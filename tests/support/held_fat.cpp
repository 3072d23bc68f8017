// Reading a FAT into memory for the FAT view.
#include "support/held_fat.h"

#include <algorithm>

namespace fatextents::testing {

bool HeldFat::Load(fatview::ByteSource& source, const fatview::Geometry& g) {
  format_ = &g.Format();
  const std::uint64_t entries = static_cast<std::uint64_t>(g.clusterCount) + 2;
  const std::uint64_t fatBytes = static_cast<std::uint64_t>(g.sectorsPerFat) * g.bytesPerSector;
  const std::uint64_t needed =
      std::min(format_->offset(static_cast<std::uint32_t>(entries - 1)) + format_->span, fatBytes);
  constexpr std::uint64_t kSlice = 1u << 20;
  const std::uint64_t fatOffset = static_cast<std::uint64_t>(g.reservedSectors) * g.bytesPerSector;
  bytes_.clear();
  for (std::uint64_t done = 0; done < needed;) {
    const std::uint64_t slice = std::min(kSlice, needed - done);
    bytes_.resize(static_cast<std::size_t>(done + slice));
    if (!source.ReadAt(fatOffset + done, bytes_.data() + done, static_cast<std::size_t>(slice))) {
      bytes_.clear();
      bytes_.shrink_to_fit();
      return false;
    }
    done += slice;
  }
  return true;
}

bool HeldFat::Entry(std::uint32_t cluster, std::uint32_t* value) {
  const std::uint64_t offset = format_->offset(cluster);
  if (offset + format_->span > bytes_.size()) {
    return false;
  }
  *value = format_->decode(cluster, bytes_.data() + offset);
  return true;
}

}  // namespace fatextents::testing
