// Bounds of the exFAT reader on a volume too large to craft byte by byte: a
// source that makes a 281 MiB volume up as it is read, whose root directory
// runs over 9,000 clusters of unused entries and never ends. The listing
// stops at 256 MiB of entries and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "exfat/checksums.h"
#include "exfat/volume.h"
#include "fatview/byte_source.h"
#include "ondisk/exfat_fields.h"

namespace fatextents::exfat {
namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kClusterShift = 6;  // 32 KiB clusters
constexpr std::uint32_t kClusterBytes = kSector << kClusterShift;
constexpr std::uint32_t kFatSector = 24;
constexpr std::uint32_t kFatSectors = 72;
constexpr std::uint32_t kHeapSector = 128;
constexpr std::uint32_t kClusters = 9000;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// The boot region, a FAT whose root chain runs 2 -> 3 -> ... -> 9001, and
// a heap of 0x01 bytes: unused directory entries, none of them the end.
class MadeUpVolume final : public fatview::ByteSource {
 public:
  MadeUpVolume() : boot_(std::size_t{24} * kSector, 0) {
    std::uint8_t* b = boot_.data();
    b[0] = 0xEB;
    b[1] = 0x76;
    b[2] = 0x90;
    std::memcpy(b + 3, "EXFAT   ", 8);
    const std::uint64_t volumeLength = kHeapSector + (std::uint64_t{kClusters} << kClusterShift);
    Put32(b + kVolumeLength, static_cast<std::uint32_t>(volumeLength));
    Put32(b + kFatOffset, kFatSector);
    Put32(b + kFatLength, kFatSectors);
    Put32(b + kClusterHeapOffset, kHeapSector);
    Put32(b + kClusterCount, kClusters);
    Put32(b + kFirstClusterOfRootDirectory, 2);
    b[kFileSystemRevision + 1] = 1;
    b[kBytesPerSectorShift] = 9;
    b[kSectorsPerClusterShift] = kClusterShift;
    b[kNumberOfFats] = 1;
    b[kBootSignature] = 0x55;
    b[kBootSignature + 1] = 0xAA;
    const std::uint32_t sum = BootChecksum(std::span<const std::uint8_t>(b, 11 * kSector));
    for (std::uint32_t i = 0; i < kSector; i += 4) {
      Put32(b + 11 * kSector + i, sum);
    }
    std::memcpy(b + 12 * kSector, b, 12 * kSector);
  }

  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t fatStart = std::uint64_t{kFatSector} * kSector;
    const std::uint64_t heapStart = std::uint64_t{kHeapSector} * kSector;
    for (std::size_t i = 0; i < length;) {
      const std::uint64_t at = offset + i;
      if (at >= heapStart) {
        heapBytesRead += length - i;
        std::memset(out + i, 0x01, length - i);
        return true;
      }
      if (at < boot_.size()) {
        out[i++] = boot_[static_cast<std::size_t>(at)];
      } else if (at >= fatStart && at < fatStart + std::uint64_t{kFatSectors} * kSector) {
        const std::uint64_t entry = (at - fatStart) / 4;
        std::uint32_t value = 0;
        if (entry >= 2 && entry <= kClusters + 1) {
          value = entry == kClusters + 1 ? kFatEndOfChain : static_cast<std::uint32_t>(entry + 1);
        }
        out[i++] = static_cast<std::uint8_t>(value >> (8 * ((at - fatStart) % 4)));
      } else {
        out[i++] = 0;
      }
    }
    return true;
  }

  std::uint64_t heapBytesRead = 0;

 private:
  std::vector<std::uint8_t> boot_;
};

TEST(ExfatBounds, DirectoryListingStopsAt256MiB) {
  MadeUpVolume source;
  Volume volume;
  std::string error;
  ASSERT_TRUE(volume.Open(source, &error)) << error;
  EXPECT_TRUE(volume.problems().Has(Problem::kBitmapMissing));
  EXPECT_TRUE(volume.problems().Has(Problem::kUpcaseMissing));
  // Open read the root once, to look for its bitmap and up-case table.
  EXPECT_EQ(source.heapBytesRead, kMaxDirectoryBytes);
  const std::uint64_t capClusters = kMaxDirectoryBytes / kClusterBytes;
  EXPECT_EQ(volume.rootClusters().clusters, capClusters + 1);
  EXPECT_TRUE(volume.rootClusters().truncated);

  source.heapBytesRead = 0;
  DirectoryNotes notes;
  std::uint64_t visited = 0;
  ASSERT_TRUE(volume.ListDirectory(
      volume.Root(),
      [&](const FileEntry&) {
        ++visited;
        return true;
      },
      &notes, &error))
      << error;
  EXPECT_EQ(visited, 0u);
  EXPECT_TRUE(notes.problems.Has(Problem::kDirectoryTooLarge));
  EXPECT_EQ(notes.entriesRead, kMaxDirectoryBytes / kEntryBytes);
  EXPECT_EQ(source.heapBytesRead, kMaxDirectoryBytes);
  EXPECT_FALSE(notes.endSeen);
}

}  // namespace
}  // namespace fatextents::exfat
