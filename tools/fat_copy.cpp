// Reading, decoding and serving the first FAT.
#include "fat_copy.h"

#include <algorithm>

#include "volume/byte_order.h"

namespace fatextents::tool {

void FatServingSource::Serve(std::uint64_t offset, const ClusterArray<std::uint32_t>* entries,
                             int fatBits) {
  offset_ = offset;
  entries_ = entries;
  width_ = fatBits == 32 ? 4 : 2;
}

bool FatServingSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (entries_ != nullptr && offset >= offset_) {
    const std::uint64_t size = entries_->size() * width_;
    const std::uint64_t start = offset - offset_;
    if (length <= size && start <= size - length) {
      auto* out = static_cast<std::uint8_t*>(buffer);
      if (start % width_ == 0 && length % width_ == 0) {
        // Whole entries, as a sector read always is.
        const std::uint32_t* entry = entries_->data() + start / width_;
        for (std::size_t i = 0; i < length; i += width_, ++entry) {
          out[i] = static_cast<std::uint8_t>(*entry);
          out[i + 1] = static_cast<std::uint8_t>(*entry >> 8);
          if (width_ == 4) {
            out[i + 2] = static_cast<std::uint8_t>(*entry >> 16);
            out[i + 3] = static_cast<std::uint8_t>(*entry >> 24);
          }
        }
        return true;
      }
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t at = start + i;
        const std::uint32_t entry = (*entries_)[static_cast<std::size_t>(at / width_)];
        out[i] = static_cast<std::uint8_t>(entry >> (8 * (at % width_)));
      }
      return true;
    }
  }
  return inner_.ReadAt(offset, buffer, length);
}

bool ReadFat(fatview::ByteSource& source, const VolumeLayout& layout,
             ClusterArray<std::uint32_t>* entries, std::uint64_t* inUse, std::string* error) {
  const bool fat32 = layout.fatBits == 32;
  const std::uint64_t width = fat32 ? 4 : 2;
  const std::uint64_t fatBytes =
      static_cast<std::uint64_t>(layout.sectorsPerFat) * layout.bytesPerSector;
  const std::uint64_t count = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(layout.clusterCount) + 2, fatBytes / width);
  const std::uint64_t offset =
      static_cast<std::uint64_t>(layout.reservedSectors) * layout.bytesPerSector;
  constexpr std::uint64_t kSliceEntries = 1u << 18;
  entries->clear();
  std::uint64_t used = 0;
  // Reserved up front so that the entries are written once; a FAT that the
  // volume does not hold fails at its first missing slice all the same.
  entries->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 24)));
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min(kSliceEntries, count - done);
    // Grown slice by slice without being filled first (ClusterArray), and
    // read into directly: FAT32 entries in place, FAT16 entries into the
    // upper half of the slice, then widened from the front (word i is
    // written after entry i was read, and covers no entry after it).
    entries->resize(static_cast<std::size_t>(done + n));
    std::uint32_t* slice = entries->data() + done;
    auto* bytes = reinterpret_cast<std::uint8_t*>(slice);
    std::uint8_t* at = fat32 ? bytes : bytes + n * 2;
    if (!source.ReadAt(offset + done * width, at, static_cast<std::size_t>(n * width))) {
      *error = "cannot read the FAT at byte " + std::to_string(offset + done * width);
      entries->clear();
      return false;
    }
    std::uint64_t nonZero = 0;
    if (fat32) {
      for (std::uint64_t i = 0; i < n; ++i) {
        slice[i] = LoadLe32(bytes + i * 4) & 0x0FFFFFFFu;
        nonZero += slice[i] != 0 ? 1u : 0u;
      }
    } else {
      for (std::uint64_t i = 0; i < n; ++i) {
        slice[i] = LoadLe16(at + i * 2);
        nonZero += slice[i] != 0 ? 1u : 0u;
      }
    }
    used += nonZero;
    done += n;
  }
  // Entries 0 and 1 hold the media byte and flags, not clusters.
  for (std::uint64_t i = 0; i < 2 && i < count; ++i) {
    used -= (*entries)[static_cast<std::size_t>(i)] != 0 ? 1u : 0u;
  }
  *inUse = used;
  return true;
}

}  // namespace fatextents::tool
