// Working out a volume's geometry from its boot sector. The checks on the
// BPB are those without which the geometry makes no sense; fields that no
// lookup uses (media byte, jump, signature, type text) are not looked at.
#include "fatview/geometry.h"

#include "ondisk/boot_sector_fields.h"
#include "ondisk/byte_order.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/fat_type.h"

namespace fatextents::fatview {
namespace {

static_assert(kGeometryBootBytes >= kBootSectorFieldsBytes);

// Clusters above this size are refused: the FAT format allows 32 KiB and some
// systems 64 KiB; a larger value is far more likely a damaged boot sector, and
// every directory walk allocates one cluster.
constexpr std::uint32_t kMaxClusterBytes = 64u * 1024u;

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

const char* GeometryFromBootSector(const std::uint8_t* boot, Geometry* geometry) {
  Geometry g;
  g.bytesPerSector = LoadLe16(boot + kBpbBytsPerSec);
  if (!IsPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096) {
    return "BPB_BytsPerSec is not 512, 1024, 2048 or 4096";
  }
  g.sectorsPerCluster = boot[kBpbSecPerClus];
  if (!IsPowerOfTwo(g.sectorsPerCluster)) {
    return "BPB_SecPerClus is not a power of two";
  }
  if (g.ClusterBytes() > kMaxClusterBytes) {
    return "cluster larger than 64 KiB";
  }
  g.reservedSectors = LoadLe16(boot + kBpbRsvdSecCnt);
  if (g.reservedSectors == 0) {
    return "BPB_RsvdSecCnt is 0";
  }
  g.numFats = boot[kBpbNumFATs];
  if (g.numFats == 0) {
    return "BPB_NumFATs is 0";
  }
  g.rootEntryCount = LoadLe16(boot + kBpbRootEntCnt);
  g.totalSectors = LoadLe16(boot + kBpbTotSec16);
  if (g.totalSectors == 0) {
    g.totalSectors = LoadLe32(boot + kBpbTotSec32);
  }
  g.sectorsPerFat = LoadLe16(boot + kBpbFATSz16);
  if (g.sectorsPerFat == 0) {
    g.sectorsPerFat = LoadLe32(boot + kBpbFATSz32);
  }
  if (g.sectorsPerFat == 0) {
    return "FAT size is 0";
  }

  g.rootDirSectors = (g.rootEntryCount * kDirEntryBytes + g.bytesPerSector - 1) / g.bytesPerSector;
  const std::uint64_t rootDirSector =
      g.reservedSectors + static_cast<std::uint64_t>(g.numFats) * g.sectorsPerFat;
  const std::uint64_t firstDataSector = rootDirSector + g.rootDirSectors;
  if (firstDataSector >= g.totalSectors) {
    return "no data region: FATs and root fill the volume";
  }
  g.rootDirSector = static_cast<std::uint32_t>(rootDirSector);
  g.firstDataSector = static_cast<std::uint32_t>(firstDataSector);
  g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
  if (g.clusterCount == 0) {
    return "no data cluster";
  }
  const char* typeReason = nullptr;
  const FatKind kind = FatKindOfBpb(boot, &typeReason);
  if (kind == FatKind::kNone) {
    return typeReason;
  }
  if (kind == FatKind::kFat12) {
    g.type = FatType::kFat12;
  } else if (kind == FatKind::kFat16) {
    g.type = FatType::kFat16;
  } else {
    g.type = FatType::kFat32;
    // FAT32 keeps its root directory in a cluster chain and has no root
    // region, whatever BPB_RootEntCnt says (0 on a sound volume). The type
    // is the one the layout and the count above give (ondisk/fat_type.h),
    // the count that the FAT format defines with BPB_RootEntCnt's sectors
    // taken off, so that a FAT16 volume with a large root region near the
    // top of FAT16's range stays FAT16; only then does a FAT32 volume lose
    // the region, and its data begin right after the FATs. mtools reads such
    // volumes the same way, and the library does, as its FAT32 layout has no
    // root region.
    g.rootDirSectors = 0;
    g.firstDataSector = g.rootDirSector;
    g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    // FAT32 numbers clusters in 28 bits; more would not fit an entry.
    if (g.clusterCount > kFat32EntryMask - 16) {
      return "more clusters than FAT32 can number";
    }
    g.rootCluster = LoadLe32(boot + kBpbRootClus);
    if (!g.IsValidCluster(g.rootCluster)) {
      return "BPB_RootClus outside the data region";
    }
  }
  *geometry = g;
  return nullptr;
}

}  // namespace fatextents::fatview
