// Reading and decoding the first FAT a slice at a time.
#include "walk/fat_slices.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ondisk/byte_order.h"
#include "ondisk/fat_entry.h"

namespace fatextents::tool {

namespace {

// The bytes `free`'s scan reads at a time, to be looked at while they are
// still in the processor's cache: a buffer of 128 KiB or more would be
// mapped afresh and faulted in at each call (bench: `free` against a read
// of the FAT).
constexpr std::size_t kScanBytes = std::size_t{64} << 10;

std::uint64_t FatBytes(const fatview::Geometry& layout) {
  return static_cast<std::uint64_t>(layout.sectorsPerFat) * layout.bytesPerSector;
}

}  // namespace

std::size_t FatEntryCount(const fatview::Geometry& layout) {
  // A FAT12 entry is read as the two bytes from its offset, as the view
  // reads it: a FAT that ends in half an entry has no entry there.
  const std::uint64_t fatBytes = FatBytes(layout);
  const std::uint64_t held = layout.FatBits() == 12   ? fatBytes * 2 / 3
                             : layout.FatBits() == 32 ? fatBytes / 4
                                                      : fatBytes / 2;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(layout.clusterCount) + 2, held));
}

std::uint64_t FatEntryBytes(const fatview::Geometry& layout, std::uint64_t count) {
  if (layout.FatBits() != 12) {
    return count * (layout.FatBits() == 32 ? 4 : 2);
  }
  if (count == 0) {
    return 0;
  }
  return std::min(FatBytes(layout),
                  Fat12Entries::Offset(static_cast<std::uint32_t>(count - 1)) + 2);
}

bool ReadFat12Slice(fatview::ByteSource& source, const fatview::Geometry& layout,
                    std::uint64_t offset, std::uint64_t first, std::uint64_t n,
                    std::uint32_t* slice, std::string* error) {
  const std::uint64_t from = Fat12Entries::Offset(static_cast<std::uint32_t>(first));
  const std::uint64_t to = FatEntryBytes(layout, first + n);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from));
  if (!source.ReadAt(offset + from, bytes.data(), bytes.size())) {
    *error = "cannot read the FAT at byte " + std::to_string(offset + from);
    return false;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto cluster = static_cast<std::uint32_t>(first + i);
    slice[i] = Fat12Entries::Decode(
        cluster, bytes.data() + static_cast<std::size_t>(Fat12Entries::Offset(cluster) - from));
  }
  return true;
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
             const std::function<void(const std::uint8_t* entries, std::uint32_t first,
                                      std::size_t count)>& take,
             std::string* error) {
  const int bits = layout.FatBits();
  // Bytes an entry as handed on: FAT12's decoded into words.
  const std::size_t width = bits == 16 ? 2 : 4;
  const std::size_t count = FatEntryCount(layout);
  const std::uint64_t offset =
      static_cast<std::uint64_t>(layout.reservedSectors) * layout.bytesPerSector;
  // Page-aligned: the kernel's copy out of the page cache is several times
  // slower into a buffer that is not (bench: `free` against a read of the FAT).
  constexpr std::size_t kPage = 4096;
  const std::size_t pieceEntries = kScanBytes / width;
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
      static_cast<std::uint8_t*>(std::aligned_alloc(kPage, kScanBytes)), &std::free);
  if (buffer == nullptr) {
    throw std::bad_alloc();
  }
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(pieceEntries, count - done);
    std::uint8_t* piece = buffer.get();
    if (bits == 12) {
      auto* words = reinterpret_cast<std::uint32_t*>(piece);
      if (!ReadFat12Slice(source, layout, offset, done, n, words, error)) {
        return false;
      }
      if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint32_t word = words[i];
          for (std::size_t k = 0; k < 4; ++k) {
            piece[i * 4 + k] = static_cast<std::uint8_t>(word >> (8 * k));
          }
        }
      }
    } else if (!source.ReadAt(offset + done * width, piece, n * width)) {
      *error = "cannot read the FAT at byte " + std::to_string(offset + done * width);
      return false;
    }
    // Entries 0 and 1 hold the media byte and flags, not clusters.
    const std::size_t skip = done == 0 ? std::min<std::size_t>(2, n) : 0;
    if (n > skip) {
      take(piece + skip * width, static_cast<std::uint32_t>(done + skip), n - skip);
    }
    done += n;
  }
  return true;
}

}  // namespace fatextents::tool
