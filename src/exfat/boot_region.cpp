// The boot region's checks, one a field, in the order the fields are stored
// after the marks that say the sector is exFAT at all.
#include "exfat/boot_region.h"

#include <cstring>
#include <vector>

#include "exfat/checksums.h"
#include "ondisk/byte_order.h"

namespace fatextents::exfat {
namespace {

// Turns raw boot sectors into a checked BootRegion. ReadBootRegion probes the first 512 bytes for
// the sector shift, reads a whole region at that shift, and falls back to the backup region when
// the main one fails. Both regions go through CheckBootRegion, which decodes first, then checks
// the marks, the layout and last the checksum, since the checksum's place depends on a sector size
// the layout check has accepted. A check returns null for sound or a string literal naming the
// first failure, so nobody frees it.
constexpr std::uint32_t kMinSectorBytes = 512;

// Copies without judging: values may be nonsense until CheckLayout has passed. The caller
// guarantees at least kMinSectorBytes at s.
void Decode(const std::uint8_t* s, BootRegion* boot) {
  boot->partitionOffset = LoadLe64(s + kPartitionOffset);
  boot->volumeLength = LoadLe64(s + kVolumeLength);
  boot->fatOffset = LoadLe32(s + kFatOffset);
  boot->fatLength = LoadLe32(s + kFatLength);
  boot->clusterHeapOffset = LoadLe32(s + kClusterHeapOffset);
  boot->clusterCount = LoadLe32(s + kClusterCount);
  boot->rootCluster = LoadLe32(s + kFirstClusterOfRootDirectory);
  boot->volumeSerialNumber = LoadLe32(s + kVolumeSerialNumber);
  boot->fileSystemRevision = LoadLe16(s + kFileSystemRevision);
  boot->volumeFlags = LoadLe16(s + kVolumeFlags);
  boot->bytesPerSectorShift = s[kBytesPerSectorShift];
  boot->sectorsPerClusterShift = s[kSectorsPerClusterShift];
  boot->numberOfFats = s[kNumberOfFats];
  boot->percentInUse = s[kPercentInUse];
}

// The boot sector's own checks; the shifts are known to be in range when
// the layout is checked.
const char* CheckMarks(const std::uint8_t* s) {
  if (s[kBootSignature] != 0x55 || s[kBootSignature + 1] != 0xAA) {
    return "no boot signature 55 AA";
  }
  if (s[kJumpBoot] != 0xEB || s[kJumpBoot + 1] != 0x76 || s[kJumpBoot + 2] != 0x90) {
    return "JumpBoot is not EB 76 90";
  }
  if (std::memcmp(s + kFileSystemName, "EXFAT   ", 8) != 0) {
    return "FileSystemName is not EXFAT";
  }
  for (std::uint32_t i = 0; i < kMustBeZeroBytes; ++i) {
    if (s[kMustBeZero + i] != 0) {
      return "MustBeZero holds a byte that is not zero";
    }
  }
  return nullptr;
}

// The order matters: later checks shift and subtract by fields that earlier ones have bounded.
const char* CheckLayout(const BootRegion& b) {
  if (b.bytesPerSectorShift < kMinBytesPerSectorShift ||
      b.bytesPerSectorShift > kMaxBytesPerSectorShift) {
    return "BytesPerSectorShift outside 9..12";
  }
  // The subtraction cannot wrap, as the sector shift is at most 12 here. 512-byte sectors allow a
  // shift up to 16, 4096-byte sectors up to 13.
  if (b.sectorsPerClusterShift > kMaxClusterShift - b.bytesPerSectorShift) {
    return "SectorsPerClusterShift makes clusters larger than 32 MiB";
  }
  if (b.numberOfFats != 1 && b.numberOfFats != 2) {
    return "NumberOfFats is neither 1 nor 2";
  }
  // 1 MiB in sectors: 2048 of 512 bytes, 256 of 4096.
  if (b.volumeLength < (std::uint64_t{1} << (20 - b.bytesPerSectorShift))) {
    return "VolumeLength below 1 MiB";
  }
  if (b.fatOffset < kMinFatOffset) {
    return "FatOffset below 24";
  }
  if (b.fatLength == 0) {
    return "FatLength is 0";
  }
  // Widened to 64 bits, because two FATs of a large fatLength would wrap 32 bits and seem to end
  // early.
  const std::uint64_t fatsEnd =
      std::uint64_t{b.fatOffset} + std::uint64_t{b.fatLength} * b.numberOfFats;
  if (b.clusterHeapOffset < fatsEnd) {
    return "ClusterHeapOffset inside the FATs";
  }
  // Keeps the unsigned subtractions below from wrapping.
  if (b.clusterHeapOffset > b.volumeLength) {
    return "ClusterHeapOffset past VolumeLength";
  }
  const std::uint64_t heapSectors = std::uint64_t{b.clusterCount} << b.sectorsPerClusterShift;
  if (heapSectors > b.volumeLength - b.clusterHeapOffset) {
    return "ClusterCount runs the heap past VolumeLength";
  }
  // Whole clusters only: 1007 sectors at 8 per cluster give 125, the last 7 unused. After the
  // check above, a mismatch means a count too small or one over kMaxClusterCount.
  std::uint64_t fits = (b.volumeLength - b.clusterHeapOffset) >> b.sectorsPerClusterShift;
  if (fits > kMaxClusterCount) {
    fits = kMaxClusterCount;
  }
  if (b.clusterCount != fits) {
    return "ClusterCount is not what the heap holds";
  }
  // The FAT has two entries ahead of cluster 2's, so 126 clusters need 128 entries, exactly one
  // 512-byte sector; a 127th needs a second sector.
  const std::uint64_t fatBytesNeeded = (std::uint64_t{b.clusterCount} + 2) * kFatEntryBytes;
  if ((std::uint64_t{b.fatLength} << b.bytesPerSectorShift) < fatBytesNeeded) {
    return "FatLength too short for ClusterCount";
  }
  if (!b.IsValidCluster(b.rootCluster)) {
    return "FirstClusterOfRootDirectory outside the heap";
  }
  const unsigned major = b.fileSystemRevision >> 8;
  const unsigned minor = b.fileSystemRevision & 0xFFu;
  if (major < 1 || major > 99 || minor > 99) {
    return "FileSystemRevision outside 1.00..99.99";
  }
  // ActiveFatByteOffset would otherwise skip past the only FAT.
  if (b.numberOfFats == 1 && (b.volumeFlags & kActiveFat) != 0) {
    return "ActiveFat names a second FAT that does not exist";
  }
  if (b.percentInUse > 100 && b.percentInUse != kPercentInUseUnknown) {
    return "PercentInUse above 100";
  }
  return nullptr;
}

// Reads a region of the given sector shift starting at sector `first` of
// that size, and checks it. Null when sound.
const char* ReadAndCheck(fatview::ByteSource& source, std::uint32_t shift, std::uint32_t first,
                         std::vector<std::uint8_t>* bytes, BootRegion* boot) {
  bytes->assign(BootRegionBytes(shift), 0);
  if (!source.ReadAt(std::uint64_t{first} << shift, bytes->data(), bytes->size())) {
    return "boot region unreadable";
  }
  // The check goes by the shift stored in the sector, which can differ from the one used to read;
  // the backup search compares the two itself.
  return CheckBootRegion(*bytes, boot);
}

}  // namespace

const char* CheckBootRegion(std::span<const std::uint8_t> region, BootRegion* boot) {
  if (region.size() < kMinSectorBytes) {
    return "boot sector cut short";
  }
  const std::uint8_t* s = region.data();
  Decode(s, boot);
  if (const char* why = CheckMarks(s)) {
    return why;
  }
  if (const char* why = CheckLayout(*boot)) {
    return why;
  }
  // Shifting by this field is sound only once CheckLayout has passed.
  const std::uint32_t sectorBytes = boot->BytesPerSector();
  if (region.size() < BootRegionBytes(boot->bytesPerSectorShift)) {
    return "boot region cut short";
  }
  const std::uint8_t* stored = s + std::size_t{kBootChecksumSector} * sectorBytes;
  boot->bootChecksum = BootChecksum(region.first(std::size_t{kBootChecksumSector} * sectorBytes));
  // The checksum sector repeats one 32-bit value throughout, 128 times in 512 bytes, and every
  // copy must match.
  for (std::uint32_t i = 0; i < sectorBytes; i += 4) {
    if (LoadLe32(stored + i) != boot->bootChecksum) {
      return "boot checksum wrong";
    }
  }
  return nullptr;
}

bool ReadBootRegion(fatview::ByteSource& source, BootRegion* boot, std::string* error) {
  std::uint8_t first[kMinSectorBytes];
  if (!source.ReadAt(0, first, sizeof first)) {
    *error = "boot sector unreadable";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  BootRegion main;
  // Not yet checked, so its range is tested before it sizes a read.
  const std::uint32_t mainShift = first[kBytesPerSectorShift];
  const bool shiftInRange =
      mainShift >= kMinBytesPerSectorShift && mainShift <= kMaxBytesPerSectorShift;
  const char* mainWhy = nullptr;
  if (shiftInRange) {
    mainWhy = ReadAndCheck(source, mainShift, 0, &bytes, &main);
  } else {
    // Cannot succeed, since CheckLayout refuses such a shift; it is called for the reason, which
    // may be an earlier one such as a missing signature.
    mainWhy = CheckBootRegion(std::span<const std::uint8_t>(first, sizeof first), &main);
  }
  if (mainWhy == nullptr) {
    *boot = main;
    return true;
  }
  // The backup lies 12 sectors in; with the main sector's shift when that is
  // one the format allows, else the sector size is unknown and each is tried.
  const char* backupWhy = "boot region unreadable";
  for (std::uint32_t shift = kMinBytesPerSectorShift; shift <= kMaxBytesPerSectorShift; ++shift) {
    if (shiftInRange && shift != mainShift) {
      continue;
    }
    BootRegion backup;
    const char* why = ReadAndCheck(source, shift, kBackupBootSector, &bytes, &backup);
    // A region read at the wrong sector size can still check out: at shift 10 the read starts at
    // byte 12288, which is sector 24 of a 512-byte volume. Only a sector that states the shift
    // tried is taken.
    if (why == nullptr && backup.bytesPerSectorShift == shift) {
      backup.usedBackup = true;
      backup.mainFailure = mainWhy;
      *boot = backup;
      return true;
    }
    // With the size unknown, the reason from the 512-byte try is kept and later tries do not
    // replace it.
    if (why != nullptr && (shiftInRange || shift == kMinBytesPerSectorShift)) {
      backupWhy = why;
    }
  }
  *error = std::string("main boot region: ") + mainWhy + "; backup boot region: " + backupWhy;
  return false;
}

}  // namespace fatextents::exfat
