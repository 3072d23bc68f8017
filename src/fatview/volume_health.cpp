// Reading a volume's health. Each region is read with reads of its own; the
// FAT copies are compared a block at a time.
#include "fatview/volume_health.h"

#include <algorithm>
#include <cstring>

#include "ondisk/boot_sector_fields.h"
#include "ondisk/byte_order.h"
#include "ondisk/fat_entry.h"

namespace fatextents::fatview {
namespace {

// The FAT copies are compared this many bytes at a time: whole entries of
// every width (a multiple of three bytes and of four), whole pages, few
// enough to stay in the cache between the read and the compare.
constexpr std::size_t kCompareBlockBytes = std::size_t{3} << 14;

// The bits of FAT entry 1 that a driver clears while the volume is in use
// (clean shutdown) and after a hard error (no error).
struct Entry1Bits {
  std::uint32_t clean;
  std::uint32_t noError;
};
Entry1Bits Entry1BitsOf(FatType type) {
  if (type == FatType::kFat32) {
    return {0x08000000u, 0x04000000u};
  }
  if (type == FatType::kFat16) {
    return {0x8000u, 0x4000u};
  }
  return {0, 0};  // FAT12 has neither
}

std::uint64_t FatStart(const Geometry& g, std::uint32_t copy) {
  return (std::uint64_t{g.reservedSectors} + std::uint64_t{copy} * g.sectorsPerFat) *
         g.bytesPerSector;
}

// A reserved sector that is not the boot sector itself.
bool IsOtherReservedSector(const Geometry& g, std::uint32_t sector) {
  return sector != 0 && sector < g.reservedSectors;
}

void ReadBootFields(const Geometry& g, const std::uint8_t* boot, VolumeHealth* h) {
  const bool fat32 = g.type == FatType::kFat32;
  h->oemName.assign(reinterpret_cast<const char*>(boot + kBsOemName), kOemNameBytes);
  const std::uint8_t* label = boot + (fat32 ? kBsVolLabFat32 : kBsVolLabFat16);
  std::uint32_t length = kVolLabBytes;
  while (length > 0 && label[length - 1] == ' ') {
    --length;
  }
  h->label.assign(reinterpret_cast<const char*>(label), length);
  h->serialNumber = LoadLe32(boot + (fat32 ? kBsVolIdFat32 : kBsVolIdFat16));
  h->bootDirty = (boot[fat32 ? kBsReserved1Fat32 : kBsReserved1Fat16] & 1u) != 0;
  if (fat32) {
    h->fsInfoSector = LoadLe16(boot + kBpbFsInfo);
    h->backupBootSector = LoadLe16(boot + kBpbBkBootSec);
  }
}

// Entry 1's flags from the first bytes of the first FAT.
void TakeEntry1(const Geometry& g, const std::uint8_t* fatStart, std::size_t length,
                VolumeHealth* h) {
  const FatFormat& format = g.Format();
  if (format.offset(1) + format.span > length) {
    return;
  }
  h->entry1Read = true;
  h->entry1 = format.decode(1, fatStart + format.offset(1));
  const Entry1Bits bits = Entry1BitsOf(g.type);
  h->cleanShutdown = bits.clean == 0 || (h->entry1 & bits.clean) != 0;
  h->noDiskError = bits.noError == 0 || (h->entry1 & bits.noError) != 0;
}

void ReadFsInfo(ByteSource& source, const Geometry& g, VolumeHealth* h) {
  if (g.type != FatType::kFat32 || !IsOtherReservedSector(g, h->fsInfoSector)) {
    return;
  }
  std::uint8_t fsInfo[kBootSectorFieldsBytes];
  if (!source.ReadAt(std::uint64_t{h->fsInfoSector} * g.bytesPerSector, fsInfo, sizeof fsInfo)) {
    h->fsInfo = FsInfoState::kUnreadable;
    return;
  }
  if (LoadLe32(fsInfo + kFsiLeadSig) != kFsiLeadSigValue ||
      LoadLe32(fsInfo + kFsiStrucSig) != kFsiStrucSigValue ||
      LoadLe32(fsInfo + kFsiTrailSig) != kFsiTrailSigValue) {
    h->fsInfo = FsInfoState::kBadSignature;
    return;
  }
  h->fsInfo = FsInfoState::kValid;
  h->fsInfoFreeCount = LoadLe32(fsInfo + kFsiFreeCount);
  h->fsInfoNextFree = LoadLe32(fsInfo + kFsiNxtFree);
}

void CompareBackupBoot(ByteSource& source, const Geometry& g, const std::uint8_t* boot,
                       VolumeHealth* h) {
  if (g.type != FatType::kFat32 || !IsOtherReservedSector(g, h->backupBootSector)) {
    return;
  }
  std::vector<std::uint8_t> backup(g.bytesPerSector);
  if (!source.ReadAt(std::uint64_t{h->backupBootSector} * g.bytesPerSector, backup.data(),
                     backup.size())) {
    h->backupBoot = BackupBootState::kUnreadable;
    return;
  }
  h->backupBoot = std::memcmp(backup.data(), boot, backup.size()) == 0 ? BackupBootState::kEqual
                                                                       : BackupBootState::kDiffers;
}

// The entry of cluster e from FAT bytes, with zeros past their end (only a
// FAT12 entry at the very end reaches past it, by half a byte).
std::uint32_t EntryIn(const FatFormat& format, const std::uint8_t* bytes, std::size_t length,
                      std::uint32_t e) {
  const auto offset = static_cast<std::size_t>(format.offset(e));
  if (offset + format.span <= length) {
    return format.bits == 32 ? LoadLe32(bytes + offset) : format.decode(e, bytes + offset);
  }
  std::uint8_t padded[4] = {};
  std::memcpy(padded, bytes + offset, length - offset);
  return format.bits == 32 ? LoadLe32(padded) : format.decode(e, padded);
}

// Counts the entries that differ between two blocks of FAT bytes that start
// at byte start of the FAT (a multiple of kCompareBlockBytes). FAT32 entries
// are compared with their top four bits, as the bytes are.
void CountDifferences(const Geometry& g, std::size_t start, const std::uint8_t* first,
                      const std::uint8_t* copy, std::size_t length, FatCopyCheck* check) {
  const FatFormat& format = g.Format();
  const auto bits = static_cast<std::uint64_t>(format.bits);
  // The block starts on an entry of its own (an even one, for FAT12), so
  // entry base + i lies where entry i would in a FAT of its own.
  const auto base = static_cast<std::uint32_t>(std::uint64_t{start} * 8 / bits);
  for (std::uint32_t i = 0; format.offset(i) < length; ++i) {
    if (EntryIn(format, first, length, i) != EntryIn(format, copy, length, i)) {
      if (check->differing == 0) {
        check->firstDifference = base + i;
      }
      ++check->differing;
    }
  }
}

FatCopyCheck CompareFatCopy(ByteSource& source, const Geometry& g, std::uint32_t copy,
                            const std::uint8_t* firstFat, std::vector<std::uint8_t>& firstBlock,
                            std::vector<std::uint8_t>& copyBlock) {
  FatCopyCheck check;
  check.copy = copy;
  const std::size_t bytes = FatEntryBytes(g);
  for (std::size_t done = 0; done < bytes; done += kCompareBlockBytes) {
    const std::size_t length = std::min(kCompareBlockBytes, bytes - done);
    const std::uint8_t* first = firstFat != nullptr ? firstFat + done : firstBlock.data();
    if ((firstFat == nullptr && !source.ReadAt(FatStart(g, 0) + done, firstBlock.data(), length)) ||
        !source.ReadAt(FatStart(g, copy) + done, copyBlock.data(), length)) {
      check.readable = false;
      return check;
    }
    if (std::memcmp(first, copyBlock.data(), length) != 0) {
      CountDifferences(g, done, first, copyBlock.data(), length, &check);
    }
  }
  return check;
}

}  // namespace

bool VolumeHealth::FatsEqual() const {
  return std::all_of(fatCopies.begin(), fatCopies.end(),
                     [](const FatCopyCheck& c) { return c.readable && c.differing == 0; });
}

std::uint32_t VolumeHealth::FirstFatDifference() const {
  std::uint32_t lowest = 0xFFFFFFFFu;
  for (const FatCopyCheck& c : fatCopies) {
    if (c.differing != 0) {
      lowest = std::min(lowest, c.firstDifference);
    }
  }
  return lowest;
}

std::size_t FatEntryBytes(const Geometry& g) {
  const std::uint64_t entries = std::uint64_t{g.clusterCount} + 2;
  const std::uint64_t bytes = (entries * static_cast<std::uint64_t>(g.FatBits()) + 7) / 8;
  const std::uint64_t fatBytes = std::uint64_t{g.sectorsPerFat} * g.bytesPerSector;
  return static_cast<std::size_t>(std::min(bytes, fatBytes));
}

VolumeHealth ReadVolumeHealth(ByteSource& source, const Geometry& g, const std::uint8_t* boot,
                              const std::uint8_t* firstFat) {
  VolumeHealth h;
  ReadBootFields(g, boot, &h);
  const std::size_t fatBytes = FatEntryBytes(g);
  if (firstFat != nullptr) {
    TakeEntry1(g, firstFat, fatBytes, &h);
  } else {
    std::uint8_t head[8] = {};
    const std::size_t length = std::min(sizeof head, fatBytes);
    if (source.ReadAt(FatStart(g, 0), head, length)) {
      TakeEntry1(g, head, length, &h);
    }
  }
  ReadFsInfo(source, g, &h);
  CompareBackupBoot(source, g, boot, &h);

  if (g.numFats > 1) {
    const std::size_t block = std::min(fatBytes, kCompareBlockBytes);
    std::vector<std::uint8_t> firstBlock(firstFat == nullptr ? block : 0);
    std::vector<std::uint8_t> copyBlock(block);
    for (std::uint32_t copy = 1; copy < g.numFats; ++copy) {
      h.fatCopies.push_back(CompareFatCopy(source, g, copy, firstFat, firstBlock, copyBlock));
    }
  }

  // A volume cut short: its last sector is not there in full.
  std::vector<std::uint8_t> last(g.bytesPerSector);
  h.lastSectorRead =
      g.totalSectors > 0 &&
      source.ReadAt(std::uint64_t{g.totalSectors - 1} * g.bytesPerSector, last.data(), last.size());
  return h;
}

}  // namespace fatextents::fatview
