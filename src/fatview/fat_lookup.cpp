// Looking up FAT entries for the FAT view.
#include "fatview/fat_lookup.h"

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
  kept_.clear();
}

// The bytes of a FAT sector, read from the volume the first time it is asked
// for. Null, with *failure set, when it cannot be read or no memory is left
// to keep it.
const std::uint8_t* FatLookup::Sector(std::uint32_t sector, Failure* failure) {
  auto found = kept_.find(sector);
  if (found == kept_.end()) {
    std::vector<std::uint8_t> bytes;
    try {
      if ((kept_.size() + 1) * bytesPerSector_ > kMaxKeptFatBytes) {
        kept_.clear();
      }
      bytes.resize(bytesPerSector_);
    } catch (const std::bad_alloc&) {
      *failure = Failure::kRead;
      return nullptr;
    }
    if (!source_->ReadAt(static_cast<std::uint64_t>(sector) * bytesPerSector_, bytes.data(),
                         bytes.size())) {
      *failure = Failure::kRead;
      return nullptr;
    }
    try {
      found = kept_.emplace(sector, std::move(bytes)).first;
    } catch (const std::bad_alloc&) {
      *failure = Failure::kRead;
      return nullptr;
    }
  }
  return found->second.data();
}

// A FAT12 entry may straddle two sectors, so the sectors are looked up byte
// by byte.
Failure FatLookup::LoadBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, ++offset) {
    const std::uint64_t fatSector = offset / bytesPerSector_;
    if (fatSector >= sectorsPerFat_) {
      return Failure::kCorrupt;
    }
    const auto sector = static_cast<std::uint32_t>(reservedSectors_ + fatSector);
    Failure failure = Failure::kNone;
    const std::uint8_t* bytes = Sector(sector, &failure);
    if (bytes == nullptr) {
      return failure;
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

}  // namespace fatextents::fatview
