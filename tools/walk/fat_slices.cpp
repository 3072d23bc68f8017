// Reading and decoding the first FAT a slice at a time.
#include "walk/fat_slices.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>

#include "ondisk/byte_order.h"
#include "ondisk/fat_entry.h"

namespace fatextents::tool {

std::size_t FatEntryCount(const fatview::Geometry& layout) {
  const std::uint64_t width = layout.FatBits() == 32 ? 4 : 2;
  const std::uint64_t fatBytes =
      static_cast<std::uint64_t>(layout.sectorsPerFat) * layout.bytesPerSector;
  return static_cast<std::size_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(layout.clusterCount) + 2, fatBytes / width));
}

std::uint8_t* FatSliceBytes(std::uint32_t* slice, std::size_t n, int fatBits) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(slice);
  return fatBits == 32 ? bytes : bytes + n * 2;
}

std::uint32_t DecodeFatSlice(std::uint32_t* slice, std::size_t n, int fatBits) {
  std::uint32_t all = 0;
  if (fatBits == 32 && std::endian::native == std::endian::little) {
    // The words as read are the entries: only their top four bits go, in
    // one pass the compiler makes a vector one.
    for (std::size_t i = 0; i < n; ++i) {
      all |= slice[i];
      slice[i] &= kFat32EntryMask;
    }
    return all & ~kFat32EntryMask;
  }
  if (fatBits == 32) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(slice);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t word = LoadLe32(bytes + i * 4);
      all |= word;
      slice[i] = word & kFat32EntryMask;
    }
    return all & ~kFat32EntryMask;
  }
  // Word i is written after entry i was read, and covers no entry after it.
  const Fat16Entries entryOf{FatSliceBytes(slice, n, fatBits)};
  for (std::size_t i = 0; i < n; ++i) {
    slice[i] = entryOf(static_cast<std::uint32_t>(i));
  }
  return 0;
}

bool ScanFat(fatview::ByteSource& source, const fatview::Geometry& layout,
             const std::function<void(const std::uint32_t* entries, std::uint32_t first,
                                      std::size_t count)>& take,
             std::string* error) {
  const int bits = layout.FatBits();
  const std::uint64_t width = bits == 32 ? 4 : 2;
  const std::size_t count = FatEntryCount(layout);
  const std::uint64_t offset =
      static_cast<std::uint64_t>(layout.reservedSectors) * layout.bytesPerSector;
  // Page-aligned: the kernel's copy out of the page cache is several times
  // slower into a buffer that is not (bench: `free` against a read of the FAT).
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kScanEntries = std::size_t{1} << 14;
  const std::unique_ptr<std::uint32_t, decltype(&std::free)> buffer(
      static_cast<std::uint32_t*>(std::aligned_alloc(kPage, kScanEntries * sizeof(std::uint32_t))),
      &std::free);
  if (buffer == nullptr) {
    throw std::bad_alloc();
  }
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kScanEntries, count - done);
    std::uint32_t* slice = buffer.get();
    if (!source.ReadAt(offset + done * width, FatSliceBytes(slice, n, bits),
                       static_cast<std::size_t>(n * width))) {
      *error = "cannot read the FAT at byte " + std::to_string(offset + done * width);
      return false;
    }
    DecodeFatSlice(slice, n, bits);
    // Entries 0 and 1 hold the media byte and flags, not clusters.
    const std::size_t skip = done == 0 ? std::min<std::size_t>(2, n) : 0;
    if (n > skip) {
      take(slice + skip, static_cast<std::uint32_t>(done + skip), n - skip);
    }
    done += n;
  }
  return true;
}

}  // namespace fatextents::tool
