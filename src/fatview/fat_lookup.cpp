// Looking up FAT entries for the FAT view.
#include "fatview/fat_lookup.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace fatextents::fatview {

void FatLookup::Reset(ByteSource* source, const Geometry& g) {
  source_ = source;
  format_ = &g.Format();
  bytesPerSector_ = g.bytesPerSector;
  reservedSectors_ = g.reservedSectors;
  sectorsPerFat_ = g.sectorsPerFat;
  entries_ = nullptr;
  Forget();
}

void FatLookup::Forget() {
  kept_.clear();
  lastBlock_ = kNoBlock;
  lastBlockData_ = nullptr;
}

// The bytes of a sector of the FAT (fatSector counted from the FAT's
// start), read from the volume the first time they are asked for, with the
// rest of their block. A block that cannot be read whole (a volume cut short
// inside it) gives way to the one sector, read alone and not kept. Null,
// with *failure set, when the sector cannot be read or no memory is left.
const std::uint8_t* FatLookup::Sector(std::uint32_t fatSector, Failure* failure) {
  *failure = Failure::kRead;
  const std::uint32_t blockSectors = std::max<std::uint32_t>(1, kFatBlockBytes / bytesPerSector_);
  const std::uint32_t block = fatSector / blockSectors;
  const std::uint32_t first = block * blockSectors;
  const std::size_t inBlock = static_cast<std::size_t>(fatSector - first) * bytesPerSector_;
  if (block == lastBlock_) {
    return lastBlockData_ + inBlock;
  }
  auto found = kept_.find(block);
  if (found != kept_.end()) {
    lastBlock_ = block;
    lastBlockData_ = found->second.data();
    return lastBlockData_ + inBlock;
  }
  const std::uint32_t sectors = std::min(blockSectors, sectorsPerFat_ - first);
  std::vector<std::uint8_t> bytes;
  try {
    if ((kept_.size() + 1) * std::size_t{blockSectors} * bytesPerSector_ > kMaxKeptFatBytes) {
      Forget();
    }
    bytes.resize(static_cast<std::size_t>(sectors) * bytesPerSector_);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const auto offsetOf = [this](std::uint32_t sector) {
    return (static_cast<std::uint64_t>(reservedSectors_) + sector) * bytesPerSector_;
  };
  if (!source_->ReadAt(offsetOf(first), bytes.data(), bytes.size())) {
    if (sectors == 1 || !source_->ReadAt(offsetOf(fatSector), bytes.data(), bytesPerSector_)) {
      return nullptr;
    }
    alone_ = std::move(bytes);
    return alone_.data();
  }
  try {
    found = kept_.emplace(block, std::move(bytes)).first;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  lastBlock_ = block;
  lastBlockData_ = found->second.data();
  return lastBlockData_ + inBlock;
}

// A FAT12 entry may straddle two sectors, so the sector is looked up again
// for a byte that lies in the next one.
Failure FatLookup::LoadBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t count) {
  // FAT16 and FAT32 entries never straddle a sector, and most FAT12 ones
  // do not: one lookup of their sector serves them.
  if (const std::uint64_t fatSector = offset / bytesPerSector_, inSector = offset % bytesPerSector_;
      inSector + count <= bytesPerSector_) {
    if (fatSector >= sectorsPerFat_) {
      return Failure::kCorrupt;
    }
    Failure failure = Failure::kNone;
    const std::uint8_t* bytes = Sector(static_cast<std::uint32_t>(fatSector), &failure);
    if (bytes == nullptr) {
      return failure;
    }
    std::memcpy(out, bytes + inSector, count);
    return Failure::kNone;
  }
  const std::uint8_t* bytes = nullptr;
  std::uint64_t held = UINT64_MAX;  // the FAT sector bytes points into
  for (std::uint32_t i = 0; i < count; ++i, ++offset) {
    const std::uint64_t fatSector = offset / bytesPerSector_;
    if (fatSector >= sectorsPerFat_) {
      return Failure::kCorrupt;
    }
    if (fatSector != held) {
      Failure failure = Failure::kNone;
      bytes = Sector(static_cast<std::uint32_t>(fatSector), &failure);
      if (bytes == nullptr) {
        return failure;
      }
      held = fatSector;
    }
    out[i] = bytes[static_cast<std::size_t>(offset % bytesPerSector_)];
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

Failure FatLookup::Entries(std::uint32_t cluster, const std::uint8_t** bytes,
                           std::uint32_t* count) {
  if (source_ == nullptr || entries_ != nullptr || format_->bits == 12) {
    return Failure::kFormat;
  }
  const std::uint64_t offset = format_->offset(cluster);
  const std::uint64_t fatSector = offset / bytesPerSector_;
  if (fatSector >= sectorsPerFat_) {
    return Failure::kCorrupt;
  }
  Failure failure = Failure::kNone;
  const std::uint8_t* sector = Sector(static_cast<std::uint32_t>(fatSector), &failure);
  if (sector == nullptr) {
    return failure;
  }
  const auto inSector = static_cast<std::uint32_t>(offset % bytesPerSector_);
  *bytes = sector + inSector;
  *count = (bytesPerSector_ - inSector) / format_->span;
  return Failure::kNone;
}

}  // namespace fatextents::fatview
