// Reading and decoding the first FAT.
#include "walk/fat_reader.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "ondisk/fat_entry.h"
#include "walk/fat_counts.h"

namespace fatextents::tool {

namespace {

std::uint64_t FatBytes(const fatview::Geometry& layout) {
  return static_cast<std::uint64_t>(layout.sectorsPerFat) * layout.bytesPerSector;
}

// The entries of clusters 0 .. clusterCount + 1, or as many as the FAT
// holds. A FAT12 entry is read as the two bytes from its offset, as the view
// reads it: a FAT that ends in half an entry has no entry there.
std::size_t FatEntryCount(const fatview::Geometry& layout) {
  const std::uint64_t fatBytes = FatBytes(layout);
  const std::uint64_t held = layout.FatBits() == 12   ? fatBytes * 2 / 3
                             : layout.FatBits() == 32 ? fatBytes / 4
                                                      : fatBytes / 2;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(layout.clusterCount) + 2, held));
}

// The bytes of the FAT that hold the first count entries.
std::uint64_t EntryBytes(const fatview::Geometry& layout, std::uint64_t count) {
  if (layout.FatBits() != 12) {
    return count * (layout.FatBits() == 32 ? 4 : 2);
  }
  if (count == 0) {
    return 0;
  }
  return std::min(FatBytes(layout),
                  Fat12Entries::Offset(static_cast<std::uint32_t>(count - 1)) + 2);
}

// Reads FAT12 entries first .. first + n - 1 into slice: the bytes that hold
// them, then decoded two entries in three bytes (first is even, so the
// slice starts on a whole byte).
bool ReadFat12Slice(fatview::ByteSource& source, const fatview::Geometry& layout,
                    std::uint64_t offset, std::uint64_t first, std::uint64_t n,
                    std::uint32_t* slice, std::string* error) {
  const std::uint64_t from = Fat12Entries::Offset(static_cast<std::uint32_t>(first));
  const std::uint64_t to = EntryBytes(layout, first + n);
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

// Reads the first FAT into *entries, which holds FatEntryCount(layout)
// entries already (FAT32 entries without their top four bits), and counts
// those of clusters 2 on into *counts. Reads in slices, so that a boot
// sector that claims a FAT larger than the volume fails at the first slice
// past its end; after each slice, published(entries read so far) is called.
// False, with *error, when a read fails.
template <class Published>
bool ReadFat(fatview::ByteSource& source, const fatview::Geometry& layout,
             ClusterArray<std::uint32_t>* entries, FatCounts* counts, std::string* error,
             const Published& published) {
  const bool fat32 = layout.FatBits() == 32;
  const std::uint64_t width = fat32 ? 4 : 2;
  const std::uint64_t count = entries->size();
  const std::uint64_t offset =
      static_cast<std::uint64_t>(layout.reservedSectors) * layout.bytesPerSector;
  // Slices small enough to stay in the cache between the read that brings
  // them and the passes that decode and count them.
  constexpr std::uint64_t kSliceEntries = 1u << 16;
  FatCounter counter(layout.FatBits());
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min(kSliceEntries, count - done);
    std::uint32_t* slice = entries->data() + done;
    // Entries 0 and 1 hold the media byte and flags, not clusters.
    const std::uint64_t skip = done == 0 ? std::min<std::uint64_t>(2, n) : 0;
    const auto counted = [&] {
      counter.Take(slice + skip, static_cast<std::uint32_t>(done + skip),
                   static_cast<std::size_t>(n - skip));
      done += n;
      published(static_cast<std::size_t>(done));
    };
    if (layout.FatBits() == 12) {
      // A FAT12 FAT is a few KiB: one slice, read into a buffer of its own.
      if (!ReadFat12Slice(source, layout, offset, done, n, slice, error)) {
        return false;
      }
      counted();
      continue;
    }
    // Read into the entries directly: FAT32 entries in place, FAT16 entries
    // into the upper half of the slice, then widened from the front (word i
    // is written after entry i was read, and covers no entry after it).
    auto* bytes = reinterpret_cast<std::uint8_t*>(slice);
    std::uint8_t* at = fat32 ? bytes : bytes + n * 2;
    if (!source.ReadAt(offset + done * width, at, static_cast<std::size_t>(n * width))) {
      *error = "cannot read the FAT at byte " + std::to_string(offset + done * width);
      return false;
    }
    if (fat32 && std::endian::native == std::endian::little) {
      // The words as read are the entries: only their top four bits go, in
      // one pass the compiler makes a vector one.
      for (std::uint64_t i = 0; i < n; ++i) {
        slice[i] &= kFat32EntryMask;
      }
    } else if (fat32) {
      const Fat32Entries entryOf{bytes};
      for (std::uint64_t i = 0; i < n; ++i) {
        slice[i] = entryOf(static_cast<std::uint32_t>(i));
      }
    } else {
      const Fat16Entries entryOf{at};
      for (std::uint64_t i = 0; i < n; ++i) {
        slice[i] = entryOf(static_cast<std::uint32_t>(i));
      }
    }
    counted();
  }
  *counts = counter.Finish();
  return true;
}

}  // namespace

void FatReader::Start(fatview::ByteSource& source, const fatview::Geometry& layout,
                      ClusterArray<std::uint32_t>* entries, bool useThread,
                      std::function<void(std::uint64_t bytesRead, std::uint64_t bytes)> read) {
  source_ = &source;
  read_ = std::move(read);
  layout_ = layout;
  entries_ = entries;
  entries->clear();
  // Sized whole before the read starts, so that the view never sees the
  // array move; the pages are taken only as the slices come in.
  entries->resize(FatEntryCount(layout));
  // A small FAT (every FAT12 and FAT16 one) is read before a thread would have
  // started.
  constexpr std::size_t kFatBytesForThread = std::size_t{256} << 10;
  if (!useThread || EntryBytes(layout, entries->size()) < kFatBytesForThread) {
    Run();
    return;
  }
  // The listing threads start and allocate while this thread reads: the
  // array's first fault is taken here, before they do.
  TakeFirstFault(entries->data());
  task_.Start([this] { Run(); });
}

void FatReader::Run() {
  ok_ = ReadFat(*source_, layout_, entries_, &counts_, &error_, [this](std::size_t done) {
    ready_.store(done, std::memory_order_release);
    if (read_) {
      read_(EntryBytes(layout_, done), Bytes());
    }
  });
  if (!ok_) {
    ready_.store(kFailed, std::memory_order_release);
    return;
  }
  done_.store(true, std::memory_order_release);
}

std::uint64_t FatReader::Bytes() const {
  return EntryBytes(layout_, entries_ == nullptr ? 0 : entries_->size());
}

std::uint64_t FatReader::ClustersInUse() const {
  const std::uint64_t entries = entries_->size();
  return (entries < 2 ? 0 : entries - 2) - counts_.free;
}

bool FatReader::Finish(FatCounts* counts, std::string* error) {
  task_.Wait();
  if (!ok_) {
    *error = error_;
    if (entries_ != nullptr) {
      entries_->clear();
    }
    return false;
  }
  *counts = counts_;
  return true;
}

bool FatReader::Entry(std::uint32_t cluster, std::uint32_t* value) {
  if (entries_ == nullptr || cluster >= entries_->size()) {
    return false;
  }
  const std::size_t ready = ready_.load(std::memory_order_acquire);
  if (ready == kFailed || cluster >= ready) {
    return false;
  }
  *value = (*entries_)[cluster];
  return true;
}

std::string CutToFat(std::size_t entries, fatview::Geometry* layout) {
  if (entries >= std::size_t{layout->clusterCount} + 2) {
    return {};
  }
  const std::size_t has = entries < 2 ? 0 : entries - 2;
  std::string text = "the FAT has entries for " + std::to_string(has) + " of " +
                     std::to_string(layout->clusterCount) +
                     (layout->clusterCount == 1 ? " cluster" : " clusters");
  layout->clusterCount = static_cast<std::uint32_t>(has);
  return text;
}

}  // namespace fatextents::tool
