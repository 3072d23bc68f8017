// The byte sources, the boot sector and geometry, and FAT lookups of the
// read-only volume view. Directory listing lives in fat_view_dir.cpp.
#include "platform/posix/fat_view.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "ondisk/byte_order.h"

namespace fatextents::fatview {
namespace {

// Boot sector fields, by byte offset.
constexpr std::size_t kBpbBytsPerSec = 11;
constexpr std::size_t kBpbSecPerClus = 13;
constexpr std::size_t kBpbRsvdSecCnt = 14;
constexpr std::size_t kBpbNumFats = 16;
constexpr std::size_t kBpbRootEntCnt = 17;
constexpr std::size_t kBpbTotSec16 = 19;
constexpr std::size_t kBpbFatSz16 = 22;
constexpr std::size_t kBpbTotSec32 = 32;
constexpr std::size_t kBpbFatSz32 = 36;
constexpr std::size_t kBpbRootClus = 44;

// Every field above lies in the first 512 bytes, the smallest sector.
constexpr std::size_t kBootSectorRead = 512;

// The FAT format's dividing lines between the FAT types, on the count of
// data clusters.
constexpr std::uint32_t kMaxFat12Clusters = 4084;
constexpr std::uint32_t kMaxFat16Clusters = 65524;

// Clusters above this size are refused: the FAT format allows 32 KiB and some
// systems 64 KiB; a larger value is far more likely a damaged boot sector, and
// every directory walk allocates one cluster.
constexpr std::uint32_t kMaxClusterBytes = 64u * 1024u;

constexpr std::uint32_t kFat32EntryMask = 0x0FFFFFFFu;

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

bool FdByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (length > 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return false;
    }
    const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;  // an error, or the end of the volume before length bytes
    }
    const auto delivered = static_cast<std::size_t>(got);
    out += delivered;
    length -= delivered;
    offset += delivered;
  }
  return true;
}

bool MemoryByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (offset > size_ || length > size_ - offset) {
    return false;
  }
  if (length > 0) {
    std::memcpy(buffer, data_ + offset, length);
  }
  return true;
}

std::uint64_t Geometry::ClusterOffset(std::uint32_t cluster) const {
  const std::uint64_t sector =
      firstDataSector + static_cast<std::uint64_t>(cluster - 2) * sectorsPerCluster;
  return sector * bytesPerSector;
}

std::uint8_t ShortNameChecksum(const std::uint8_t* name11) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    sum = static_cast<std::uint8_t>(((sum & 1u) << 7) + (sum >> 1) + name11[i]);
  }
  return sum;
}

bool Volume::Fail(Failure failure, std::string* error, const char* text) {
  failure_ = failure;
  if (error != nullptr) {
    *error = text;
  }
  return false;
}

// The checks on the BPB are those without which the geometry makes no sense;
// fields that no lookup uses (media byte, jump, signature) are not looked at.
bool Volume::Open(ByteSource& source, std::string* error) {
  source_ = &source;
  geometry_ = Geometry{};
  fat_.clear();
  entries_ = nullptr;
  fatSectorNumber_ = 0xFFFFFFFFu;
  std::uint8_t boot[kBootSectorRead];
  if (!source.ReadAt(0, boot, sizeof boot)) {
    return Fail(Failure::kRead, error, "boot sector cannot be read");
  }
  Geometry g;
  g.bytesPerSector = LoadLe16(boot + kBpbBytsPerSec);
  if (!IsPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096) {
    return Fail(Failure::kFormat, error, "BPB_BytsPerSec is not 512, 1024, 2048 or 4096");
  }
  g.sectorsPerCluster = boot[kBpbSecPerClus];
  if (!IsPowerOfTwo(g.sectorsPerCluster)) {
    return Fail(Failure::kFormat, error, "BPB_SecPerClus is not a power of two");
  }
  if (g.ClusterBytes() > kMaxClusterBytes) {
    return Fail(Failure::kFormat, error, "cluster larger than 64 KiB");
  }
  g.reservedSectors = LoadLe16(boot + kBpbRsvdSecCnt);
  if (g.reservedSectors == 0) {
    return Fail(Failure::kFormat, error, "BPB_RsvdSecCnt is 0");
  }
  g.numFats = boot[kBpbNumFats];
  if (g.numFats == 0) {
    return Fail(Failure::kFormat, error, "BPB_NumFATs is 0");
  }
  g.rootEntryCount = LoadLe16(boot + kBpbRootEntCnt);
  g.totalSectors = LoadLe16(boot + kBpbTotSec16);
  if (g.totalSectors == 0) {
    g.totalSectors = LoadLe32(boot + kBpbTotSec32);
  }
  g.sectorsPerFat = LoadLe16(boot + kBpbFatSz16);
  if (g.sectorsPerFat == 0) {
    g.sectorsPerFat = LoadLe32(boot + kBpbFatSz32);
  }
  if (g.sectorsPerFat == 0) {
    return Fail(Failure::kFormat, error, "FAT size is 0");
  }

  g.rootDirSectors = (g.rootEntryCount * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
  const std::uint64_t rootDirSector =
      g.reservedSectors + static_cast<std::uint64_t>(g.numFats) * g.sectorsPerFat;
  const std::uint64_t firstDataSector = rootDirSector + g.rootDirSectors;
  if (firstDataSector >= g.totalSectors) {
    return Fail(Failure::kFormat, error, "no data region: FATs and root fill the volume");
  }
  g.rootDirSector = static_cast<std::uint32_t>(rootDirSector);
  g.firstDataSector = static_cast<std::uint32_t>(firstDataSector);
  g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
  if (g.clusterCount == 0) {
    return Fail(Failure::kFormat, error, "no data cluster");
  }
  if (g.clusterCount <= kMaxFat12Clusters) {
    g.type = FatType::kFat12;
  } else if (g.clusterCount <= kMaxFat16Clusters) {
    g.type = FatType::kFat16;
  } else {
    g.type = FatType::kFat32;
    // FAT32 numbers clusters in 28 bits; more would not fit an entry.
    if (g.clusterCount > kFat32EntryMask - 16) {
      return Fail(Failure::kFormat, error, "more clusters than FAT32 can number");
    }
    g.rootCluster = LoadLe32(boot + kBpbRootClus);
    if (!g.IsValidCluster(g.rootCluster)) {
      return Fail(Failure::kFormat, error, "BPB_RootClus outside the data region");
    }
  }
  geometry_ = g;
  failure_ = Failure::kNone;
  return true;
}

bool Volume::LoadFat(std::string* error) {
  if (source_ == nullptr) {
    return Fail(Failure::kFormat, error, "volume not open");
  }
  const Geometry& g = geometry_;
  // Only the entries of clusters 0 .. clusterCount + 1 are read: the rest of
  // the FAT's last sectors holds nothing that a lookup may use.
  std::uint64_t needed = 0;
  const std::uint64_t entries = static_cast<std::uint64_t>(g.clusterCount) + 2;
  switch (g.type) {
    case FatType::kFat12:
      needed = (entries * 3 + 1) / 2;
      break;
    case FatType::kFat16:
      needed = entries * 2;
      break;
    case FatType::kFat32:
      needed = entries * 4;
      break;
  }
  const std::uint64_t fatBytes = static_cast<std::uint64_t>(g.sectorsPerFat) * g.bytesPerSector;
  if (needed > fatBytes) {
    needed = fatBytes;
  }
  // Read in slices, so that a boot sector claiming a huge FAT on a small
  // volume fails at the first slice beyond its end instead of reserving
  // memory for all of it first.
  constexpr std::uint64_t kSlice = 1u << 20;
  const std::uint64_t fatOffset = static_cast<std::uint64_t>(g.reservedSectors) * g.bytesPerSector;
  fat_.clear();
  try {
    for (std::uint64_t done = 0; done < needed;) {
      const std::uint64_t slice = std::min(kSlice, needed - done);
      fat_.resize(static_cast<std::size_t>(done + slice));
      if (!source_->ReadAt(fatOffset + done, fat_.data() + done, static_cast<std::size_t>(slice))) {
        fat_.clear();
        fat_.shrink_to_fit();
        return Fail(Failure::kRead, error, "FAT cannot be read");
      }
      done += slice;
    }
  } catch (const std::bad_alloc&) {
    fat_.clear();
    fat_.shrink_to_fit();
    return Fail(Failure::kRead, error, "no memory for the FAT");
  }
  failure_ = Failure::kNone;
  return true;
}

// Bytes of the first FAT, from the loaded copy or through the one-sector
// cache. A FAT12 entry may straddle two sectors, so the cache is consulted
// byte by byte.
bool Volume::LoadFatBytes(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  const Geometry& g = geometry_;
  for (std::size_t i = 0; i < count; ++i, ++offset) {
    if (!fat_.empty()) {
      if (offset >= fat_.size()) {
        return Fail(Failure::kCorrupt, nullptr, "");
      }
      out[i] = fat_[static_cast<std::size_t>(offset)];
      continue;
    }
    const std::uint64_t fatSector = offset / g.bytesPerSector;
    if (fatSector >= g.sectorsPerFat) {
      return Fail(Failure::kCorrupt, nullptr, "");
    }
    const auto sector = static_cast<std::uint32_t>(g.reservedSectors + fatSector);
    if (sector != fatSectorNumber_) {
      fatSector_.resize(g.bytesPerSector);
      fatSectorNumber_ = 0xFFFFFFFFu;
      if (!source_->ReadAt(static_cast<std::uint64_t>(sector) * g.bytesPerSector, fatSector_.data(),
                           fatSector_.size())) {
        return Fail(Failure::kRead, nullptr, "");
      }
      fatSectorNumber_ = sector;
    }
    out[i] = fatSector_[static_cast<std::size_t>(offset % g.bytesPerSector)];
  }
  return true;
}

bool Volume::NextCluster(std::uint32_t cluster, std::uint32_t* next) {
  if (source_ == nullptr) {
    return Fail(Failure::kFormat, nullptr, "");
  }
  if (entries_ != nullptr && entries_->Entry(cluster, next)) {
    failure_ = Failure::kNone;
    return true;
  }
  std::uint8_t bytes[4] = {};
  switch (geometry_.type) {
    case FatType::kFat12: {
      const std::uint64_t offset = cluster + static_cast<std::uint64_t>(cluster / 2);
      if (!LoadFatBytes(offset, bytes, 2)) {
        return false;
      }
      const std::uint16_t pair = LoadLe16(bytes);
      *next = (cluster & 1u) != 0 ? static_cast<std::uint32_t>(pair >> 4) : (pair & 0x0FFFu);
      break;
    }
    case FatType::kFat16:
      if (!LoadFatBytes(static_cast<std::uint64_t>(cluster) * 2, bytes, 2)) {
        return false;
      }
      *next = LoadLe16(bytes);
      break;
    case FatType::kFat32:
      if (!LoadFatBytes(static_cast<std::uint64_t>(cluster) * 4, bytes, 4)) {
        return false;
      }
      *next = LoadLe32(bytes) & kFat32EntryMask;
      break;
  }
  failure_ = Failure::kNone;
  return true;
}

bool Volume::ReadCluster(std::uint32_t cluster, std::uint8_t* buffer) {
  if (source_ == nullptr) {
    return Fail(Failure::kFormat, nullptr, "");
  }
  if (!geometry_.IsValidCluster(cluster)) {
    return Fail(Failure::kCorrupt, nullptr, "");
  }
  if (!source_->ReadAt(geometry_.ClusterOffset(cluster), buffer, geometry_.ClusterBytes())) {
    return Fail(Failure::kRead, nullptr, "");
  }
  failure_ = Failure::kNone;
  return true;
}

}  // namespace fatextents::fatview
