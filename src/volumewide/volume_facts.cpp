// The facts and health of a volume. Every region is read here with reads of
// its own: the first FAT whole (its entries are counted), the other copies a
// block at a time against it, so that the call holds one FAT and a block.
#include "volumewide/volume_facts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fatview/geometry.h"
#include "ondisk/boot_sector_fields.h"
#include "ondisk/byte_order.h"
#include "volumewide/handle_byte_source.h"

namespace fatextents {
namespace {

// Extended boot record fields, by layout.
constexpr std::uint32_t kBsReserved1Fat16 = 37;  // bit 0: the volume was not unmounted cleanly
constexpr std::uint32_t kBsVolIdFat16 = 39;
constexpr std::uint32_t kBsVolLabFat16 = 43;
constexpr std::uint32_t kBpbFsInfo = 48;     // FAT32: sector of FSInfo
constexpr std::uint32_t kBpbBkBootSec = 50;  // FAT32: sector of the backup boot sector
constexpr std::uint32_t kBsReserved1Fat32 = 65;
constexpr std::uint32_t kBsVolIdFat32 = 67;
constexpr std::uint32_t kBsVolLabFat32 = 71;
constexpr std::uint32_t kVolLabBytes = 11;

// FSInfo sector.
constexpr std::uint32_t kFsiLeadSig = 0;
constexpr std::uint32_t kFsiStrucSig = 484;
constexpr std::uint32_t kFsiFreeCount = 488;
constexpr std::uint32_t kFsiNxtFree = 492;
constexpr std::uint32_t kFsiTrailSig = 508;
constexpr std::uint32_t kFsiLeadSigValue = 0x41615252u;
constexpr std::uint32_t kFsiStrucSigValue = 0x61417272u;
constexpr std::uint32_t kFsiTrailSigValue = 0xAA550000u;

constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
// The other FAT copies are compared this many bytes at a time.
constexpr std::size_t kCompareBlockBytes = std::size_t{1} << 20;

// The bits of FAT entry 1 that a driver clears while the volume is in use
// (clean shutdown) and after a hard error (no error).
struct Entry1Bits {
  std::uint32_t clean;
  std::uint32_t noError;
};
Entry1Bits Entry1BitsOf(fatview::FatType type) {
  if (type == fatview::FatType::kFat32) {
    return {0x08000000u, 0x04000000u};
  }
  if (type == fatview::FatType::kFat16) {
    return {0x8000u, 0x4000u};
  }
  return {0, 0};  // FAT12 has neither
}

// The bytes of a FAT that hold the entries of clusters 0 to MaxCluster.
std::size_t FatEntryBytes(const fatview::Geometry& g) {
  const std::uint64_t entries = std::uint64_t{g.clusterCount} + 2;
  const std::uint64_t bytes = (entries * static_cast<std::uint64_t>(g.FatBits()) + 7) / 8;
  const std::uint64_t fatBytes = std::uint64_t{g.sectorsPerFat} * g.bytesPerSector;
  return static_cast<std::size_t>(std::min(bytes, fatBytes));
}

void CopyLabel(const std::uint8_t* field, char* label) {
  std::uint32_t length = kVolLabBytes;
  while (length > 0 && field[length - 1] == ' ') {
    --length;
  }
  std::memcpy(label, field, length);
  label[length] = '\0';
}

// The entry of a cluster from FAT bytes, or nothing when it lies past them.
bool EntryAt(const FatFormat& format, const std::vector<std::uint8_t>& fat, std::uint32_t cluster,
             std::uint32_t* value) {
  const std::uint64_t offset = format.offset(cluster);
  if (offset + format.span > fat.size()) {
    // A FAT12 entry at the very end needs one byte only.
    if (format.bits != 12 || offset + 1 > fat.size()) {
      return false;
    }
    std::uint8_t last[2] = {fat[static_cast<std::size_t>(offset)], 0};
    *value = format.decode(cluster, last);
    return true;
  }
  *value = format.decode(cluster, fat.data() + offset);
  return true;
}

void CountClusters(const fatview::Geometry& g, const std::vector<std::uint8_t>& fat,
                   FATEXTENTS_VOLUME_FACTS* facts) {
  const FatFormat& format = g.Format();
  std::uint32_t value = 0;
  for (std::uint32_t cluster = 2; cluster <= g.MaxCluster(); ++cluster) {
    if (!EntryAt(format, fat, cluster, &value)) {
      break;
    }
    if (value == 0) {
      ++facts->FreeClusters;
    } else if (value == format.badMark) {
      ++facts->BadClusters;
    } else {
      ++facts->UsedClusters;
    }
  }
  const Entry1Bits bits = Entry1BitsOf(g.type);
  const bool haveEntry1 = EntryAt(format, fat, 1, &value);
  facts->CleanShutdown = bits.clean == 0 || !haveEntry1 || (value & bits.clean) != 0 ? 1 : 0;
  facts->NoDiskError = bits.noError == 0 || !haveEntry1 || (value & bits.noError) != 0 ? 1 : 0;
}

// The lowest cluster whose entry lies in a byte that differs, from the first
// differing byte offset.
std::uint32_t ClusterOfByte(const fatview::Geometry& g, std::size_t byte) {
  const auto offset = static_cast<std::uint64_t>(byte);
  switch (g.FatBits()) {
    case 12:
      // Entry c covers bytes c * 3 / 2 (rounded down) and the one after it.
      return static_cast<std::uint32_t>(offset * 2 / 3);
    case 16:
      return static_cast<std::uint32_t>(offset / 2);
    default:
      return static_cast<std::uint32_t>(offset / 4);
  }
}

bool CompareFatCopies(HandleByteSource& source, const fatview::Geometry& g,
                      const std::vector<std::uint8_t>& first, FATEXTENTS_VOLUME_FACTS* facts) {
  facts->FatsEqual = 1;
  facts->FirstFatDifference = kUnknown;
  std::vector<std::uint8_t> block(std::min(first.size(), kCompareBlockBytes));
  const std::uint64_t fatBytes = std::uint64_t{g.sectorsPerFat} * g.bytesPerSector;
  for (std::uint32_t copy = 1; copy < g.numFats; ++copy) {
    const std::uint64_t start =
        std::uint64_t{g.reservedSectors} * g.bytesPerSector + copy * fatBytes;
    for (std::size_t done = 0; done < first.size(); done += block.size()) {
      const std::size_t length = std::min(block.size(), first.size() - done);
      if (!source.ReadAt(start + done, block.data(), length)) {
        return false;
      }
      const auto mismatch =
          std::mismatch(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length),
                        first.begin() + static_cast<std::ptrdiff_t>(done));
      if (mismatch.first != block.begin() + static_cast<std::ptrdiff_t>(length)) {
        const std::size_t byte = done + static_cast<std::size_t>(mismatch.first - block.begin());
        facts->FatsEqual = 0;
        facts->FirstFatDifference = std::min(facts->FirstFatDifference, ClusterOfByte(g, byte));
        break;  // later bytes of this copy cannot give a lower cluster
      }
    }
  }
  return true;
}

bool ReadFsInfo(HandleByteSource& source, const fatview::Geometry& g, std::uint32_t sector,
                FATEXTENTS_VOLUME_FACTS* facts) {
  facts->FsInfoValid = 0;
  facts->FsInfoFreeCount = kUnknown;
  facts->FsInfoNextFree = kUnknown;
  if (g.type != fatview::FatType::kFat32 || sector == 0 || sector >= g.reservedSectors) {
    return true;
  }
  std::uint8_t fsInfo[kBootSectorFieldsBytes];
  if (!source.ReadAt(std::uint64_t{sector} * g.bytesPerSector, fsInfo, sizeof fsInfo)) {
    return false;
  }
  if (LoadLe32(fsInfo + kFsiLeadSig) != kFsiLeadSigValue ||
      LoadLe32(fsInfo + kFsiStrucSig) != kFsiStrucSigValue ||
      LoadLe32(fsInfo + kFsiTrailSig) != kFsiTrailSigValue) {
    return true;
  }
  facts->FsInfoValid = 1;
  const std::uint32_t freeCount = LoadLe32(fsInfo + kFsiFreeCount);
  if (freeCount <= g.clusterCount) {
    facts->FsInfoFreeCount = freeCount;
  }
  const std::uint32_t nextFree = LoadLe32(fsInfo + kFsiNxtFree);
  if (g.IsValidCluster(nextFree)) {
    facts->FsInfoNextFree = nextFree;
  }
  return true;
}

std::uint32_t BackupBootState(HandleByteSource& source, const fatview::Geometry& g,
                              std::uint32_t sector, const std::vector<std::uint8_t>& boot) {
  if (g.type != fatview::FatType::kFat32 || sector == 0 || sector >= g.reservedSectors) {
    return FATEXTENTS_BACKUP_BOOT_NONE;
  }
  std::vector<std::uint8_t> backup(boot.size());
  if (!source.ReadAt(std::uint64_t{sector} * g.bytesPerSector, backup.data(), backup.size()) ||
      backup != boot) {
    return FATEXTENTS_BACKUP_BOOT_DIFFERS;
  }
  return FATEXTENTS_BACKUP_BOOT_EQUAL;
}

}  // namespace

int ReadVolumeFacts(VolumeHandle hVolume, FATEXTENTS_VOLUME_FACTS* facts) {
  HandleByteSource source(hVolume);
  std::uint8_t head[fatview::kGeometryBootBytes];
  if (!source.ReadAt(0, head, sizeof head)) {
    return 0;
  }
  fatview::Geometry g;
  if (fatview::GeometryFromBootSector(head, &g) != nullptr) {
    return 0;
  }
  std::vector<std::uint8_t> boot(g.bytesPerSector);
  if (!source.ReadAt(0, boot.data(), boot.size())) {
    return 0;
  }
  const bool fat32 = g.type == fatview::FatType::kFat32;
  facts->FatType = static_cast<std::uint32_t>(g.FatBits());
  facts->BytesPerSector = g.bytesPerSector;
  facts->SectorsPerCluster = g.sectorsPerCluster;
  facts->ClusterCount = g.clusterCount;
  facts->SectorsPerFat = g.sectorsPerFat;
  facts->FirstClusterOffset = std::uint64_t{g.firstDataSector} * g.bytesPerSector;
  facts->VolumeBytes = std::uint64_t{g.totalSectors} * g.bytesPerSector;
  facts->FatCount = g.numFats;
  facts->RootCluster = fat32 ? g.rootCluster : 0;
  facts->SerialNumber = LoadLe32(boot.data() + (fat32 ? kBsVolIdFat32 : kBsVolIdFat16));
  CopyLabel(boot.data() + (fat32 ? kBsVolLabFat32 : kBsVolLabFat16), facts->Label);
  facts->BootDirty = (boot[fat32 ? kBsReserved1Fat32 : kBsReserved1Fat16] & 1u) != 0 ? 1 : 0;
  facts->Reserved = 0;

  std::vector<std::uint8_t> fat(FatEntryBytes(g));
  if (!source.ReadAt(std::uint64_t{g.reservedSectors} * g.bytesPerSector, fat.data(), fat.size())) {
    return 0;
  }
  facts->FreeClusters = 0;
  facts->UsedClusters = 0;
  facts->BadClusters = 0;
  CountClusters(g, fat, facts);
  if (!CompareFatCopies(source, g, fat, facts)) {
    return 0;
  }
  fat = {};
  if (!ReadFsInfo(source, g, fat32 ? LoadLe16(boot.data() + kBpbFsInfo) : 0, facts)) {
    return 0;
  }
  facts->BackupBootState =
      BackupBootState(source, g, fat32 ? LoadLe16(boot.data() + kBpbBkBootSec) : 0, boot);

  // A volume cut short: its last sector is not there in full.
  std::vector<std::uint8_t>& last = boot;
  std::size_t delivered = 0;
  const bool read = source.ReadSome(std::uint64_t{g.totalSectors - 1} * g.bytesPerSector,
                                    last.data(), last.size(), &delivered);
  facts->Truncated = !read || delivered < last.size() ? 1 : 0;
  return 1;
}

}  // namespace fatextents
