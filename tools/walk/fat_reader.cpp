// Reading and decoding the first FAT.
#include "walk/fat_reader.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "walk/fat_counts.h"
#include "walk/fat_slices.h"

namespace fatextents::tool {

namespace {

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
  const int bits = layout.FatBits();
  const std::uint64_t width = bits == 32 ? 4 : 2;
  const std::uint64_t count = entries->size();
  const std::uint64_t offset =
      static_cast<std::uint64_t>(layout.reservedSectors) * layout.bytesPerSector;
  FatCounter counter(bits);
  std::uint32_t reservedBits = 0;
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min<std::uint64_t>(kFatSliceEntries, count - done);
    std::uint32_t* slice = entries->data() + done;
    if (bits == 12) {
      // A FAT12 FAT is a few KiB: one slice, read into a buffer of its own.
      if (!ReadFat12Slice(source, layout, offset, done, n, slice, error)) {
        return false;
      }
    } else {
      // Read into the entries directly, and decoded in place.
      if (!source.ReadAt(offset + done * width,
                         FatSliceBytes(slice, static_cast<std::size_t>(n), bits),
                         static_cast<std::size_t>(n * width))) {
        *error = "cannot read the FAT at byte " + std::to_string(offset + done * width);
        return false;
      }
      reservedBits |= DecodeFatSlice(slice, static_cast<std::size_t>(n), bits);
    }
    // Entries 0 and 1 hold the media byte and flags, not clusters.
    const std::uint64_t skip = done == 0 ? std::min<std::uint64_t>(2, n) : 0;
    counter.Take(slice + skip, static_cast<std::uint32_t>(done + skip),
                 static_cast<std::size_t>(n - skip));
    done += n;
    published(static_cast<std::size_t>(done));
  }
  *counts = counter.Finish();
  counts->fat32ReservedBits = reservedBits;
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
  if (!useThread || FatEntryBytes(layout, entries->size()) < kFatBytesForThread) {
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
      read_(FatEntryBytes(layout_, done), Bytes());
    }
  });
  if (!ok_) {
    ready_.store(kFailed, std::memory_order_release);
    return;
  }
  done_.store(true, std::memory_order_release);
}

std::uint64_t FatReader::Bytes() const {
  return FatEntryBytes(layout_, entries_ == nullptr ? 0 : entries_->size());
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
