// The facts and health of a volume. The first FAT is read whole (its entries
// are counted); the health, the other copies against it a block at a time
// among it, is what fatview/volume_health.h reads, as the command's report
// reads it.
#include "volumewide/volume_facts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fatview/geometry.h"
#include "fatview/volume_health.h"
#include "ondisk/boot_sector_fields.h"
#include "volumewide/handle_byte_source.h"

namespace fatextents {
namespace {

// Stands in the two FSInfo fields for a value that is absent or out of range.
constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

// The entry of a cluster from FAT bytes, or nothing when it lies past them.
bool EntryAt(const FatFormat& format, const std::vector<std::uint8_t>& fat, std::uint32_t cluster,
             std::uint32_t* value) {
  const std::uint64_t offset = format.offset(cluster);
  // The sum is taken in 64 bits, and the check comes before decode so that a FAT shorter than the
  // cluster count ends in false and not in a read past the vector.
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

// Adds to the three counters without clearing them, so the caller must zero them first. Clusters
// whose entries lie past the FAT bytes are counted in none of the three, and the sum then falls
// short of the cluster count.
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
      // Whatever is neither 0 nor the bad mark lands here: links, end marks and values that lead
      // nowhere alike.
      ++facts->UsedClusters;
    }
  }
}

std::uint32_t BackupBootStateOf(fatview::BackupBootState state) {
  switch (state) {
    case fatview::BackupBootState::kNone:
      return FATEXTENTS_BACKUP_BOOT_NONE;
    case fatview::BackupBootState::kEqual:
      return FATEXTENTS_BACKUP_BOOT_EQUAL;
    // A backup that cannot be read is reported as differing and does not fail the call, unlike an
    // unreadable FAT copy or FSInfo sector.
    case fatview::BackupBootState::kDiffers:
    case fatview::BackupBootState::kUnreadable:
      break;
  }
  return FATEXTENTS_BACKUP_BOOT_DIFFERS;
}

}  // namespace

int ReadVolumeFacts(VolumeHandle hVolume, FATEXTENTS_VOLUME_FACTS* facts) {
  HandleByteSource source(hVolume);
  // The sector size is not known until the geometry is parsed, so a fixed-size head is read first
  // and the whole boot sector after it.
  std::uint8_t head[fatview::kGeometryBootBytes];
  if (!source.ReadAt(0, head, sizeof head)) {
    return 0;
  }
  fatview::Geometry g;
  // A null result means success here.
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
  // Widened before multiplying: 8,388,608 sectors of 512 bytes are 2^32 bytes, which would wrap to
  // 0 in 32 bits.
  facts->FirstClusterOffset = std::uint64_t{g.firstDataSector} * g.bytesPerSector;
  facts->VolumeBytes = std::uint64_t{g.totalSectors} * g.bytesPerSector;
  facts->FatCount = g.numFats;
  facts->RootCluster = fat32 ? g.rootCluster : 0;
  facts->Reserved = 0;

  std::vector<std::uint8_t> fat(fatview::FatEntryBytes(g));
  if (!source.ReadAt(std::uint64_t{g.reservedSectors} * g.bytesPerSector, fat.data(), fat.size())) {
    return 0;
  }
  facts->FreeClusters = 0;
  facts->UsedClusters = 0;
  facts->BadClusters = 0;
  CountClusters(g, fat, facts);
  const fatview::VolumeHealth h = fatview::ReadVolumeHealth(source, g, boot.data(), fat.data());
  fat = {};
  // One unreadable copy fails the call, so the FAT comparison below is reported only when each
  // listed copy could be read.
  for (const fatview::FatCopyCheck& copy : h.fatCopies) {
    if (!copy.readable) {
      return 0;
    }
  }
  if (h.fsInfo == fatview::FsInfoState::kUnreadable) {
    return 0;
  }

  facts->SerialNumber = h.serialNumber;
  // Cleared first so that a label shorter than the field is followed by zero bytes.
  std::memset(facts->Label, 0, sizeof facts->Label);
  std::memcpy(facts->Label, h.label.data(), std::min<std::size_t>(h.label.size(), kVolLabBytes));
  facts->BootDirty = h.bootDirty ? 1 : 0;
  facts->CleanShutdown = h.cleanShutdown ? 1 : 0;
  facts->NoDiskError = h.noDiskError ? 1 : 0;
  facts->FatsEqual = h.FatsEqual() ? 1 : 0;
  facts->FirstFatDifference = h.FirstFatDifference();
  facts->FsInfoValid = h.fsInfo == fatview::FsInfoState::kValid ? 1 : 0;
  facts->FsInfoFreeCount = kUnknown;
  facts->FsInfoNextFree = kUnknown;
  if (h.fsInfo == fatview::FsInfoState::kValid) {
    // The count itself is allowed, as every cluster may be free: with 1000 clusters, 1000 is kept
    // and 1001 stays unknown. FsInfoValid remains 1 either way.
    if (h.fsInfoFreeCount <= g.clusterCount) {
      facts->FsInfoFreeCount = h.fsInfoFreeCount;
    }
    if (g.IsValidCluster(h.fsInfoNextFree)) {
      facts->FsInfoNextFree = h.fsInfoNextFree;
    }
  }
  facts->BackupBootState = BackupBootStateOf(h.backupBoot);
  facts->Truncated = h.lastSectorRead ? 0 : 1;
  return 1;
}

}  // namespace fatextents
