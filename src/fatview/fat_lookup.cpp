// Looking up FAT entries for the FAT view.
#include "fatview/fat_lookup.h"

namespace fatextents::fatview {

void FatLookup::Reset(ByteSource* source, const Geometry& g) {
  source_ = source;
  format_ = &g.Format();
  bytesPerSector_ = g.bytesPerSector;
  reservedSectors_ = g.reservedSectors;
  sectorsPerFat_ = g.sectorsPerFat;
  entries_ = nullptr;
  sectorNumber_ = kNoSector;
}

// A FAT12 entry may straddle two sectors, so the cache is consulted byte by
// byte.
Failure FatLookup::LoadBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, ++offset) {
    const std::uint64_t fatSector = offset / bytesPerSector_;
    if (fatSector >= sectorsPerFat_) {
      return Failure::kCorrupt;
    }
    const auto sector = static_cast<std::uint32_t>(reservedSectors_ + fatSector);
    if (sector != sectorNumber_) {
      sector_.resize(bytesPerSector_);
      sectorNumber_ = kNoSector;
      if (!source_->ReadAt(static_cast<std::uint64_t>(sector) * bytesPerSector_, sector_.data(),
                           sector_.size())) {
        return Failure::kRead;
      }
      sectorNumber_ = sector;
    }
    out[i] = sector_[static_cast<std::size_t>(offset % bytesPerSector_)];
  }
  return Failure::kNone;
}

Failure FatLookup::Next(std::uint32_t cluster, std::uint32_t* next) {
  if (source_ == nullptr) {
    return Failure::kFormat;
  }
  if (entries_ != nullptr && entries_->Entry(cluster, next)) {
    return Failure::kNone;
  }
  std::uint8_t bytes[4] = {};
  const Failure failure = LoadBytes(format_->offset(cluster), bytes, format_->span);
  if (failure != Failure::kNone) {
    return failure;
  }
  *next = format_->decode(cluster, bytes);
  return Failure::kNone;
}

}  // namespace fatextents::fatview
