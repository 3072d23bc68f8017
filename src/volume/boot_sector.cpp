// Reading the boot sector and working out the geometry of the volume. All
// region arithmetic is unsigned 32-bit: a damaged BPB wraps rather than
// overflows, and the FAT's own size caps the cluster range.
#include "volume/boot_sector.h"

#include <cstring>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "ondisk/boot_sector_fields.h"
#include "ondisk/byte_order.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/fat_type.h"
#include "volume/sector_reader.h"

namespace fatextents {
namespace {

// BPB_FATSz16, or BPB_FATSz32 where it is 0: the size of one FAT, as the
// type's count of clusters takes it.
std::uint32_t FatSectors(const std::uint8_t* bootSector) {
  const std::uint32_t fatSz16 = LoadLe16(bootSector + kBpbFATSz16);
  return fatSz16 != 0 ? fatSz16 : LoadLe32(bootSector + kBpbFATSz32);
}

bool IsSupportedSectorSize(std::uint32_t bytesPerSector) {
  return bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 ||
         bytesPerSector == 4096;
}

}  // namespace

const std::uint8_t* ReadBPB() {
  DebugTrace::Entry(HostText::kReadBPB);
  std::uint8_t* bootSector = VolData.BootSector;
  // Nothing of an earlier opening's boot sector may stand in for this one's.
  std::memset(bootSector, 0, kBootSectorBytes);
  if (ReadSectors(VolData.hVolume, 0, 1, bootSector) == 0) {
    DebugTrace::Status(0, HostText::kReadBPBReadSectors);
    DebugTrace::Exit();
    return nullptr;
  }

  // Sizes the rest of the library divides by or allocates from. Every other
  // field is taken as it stands.
  const std::uint32_t bytesPerSector = LoadLe16(bootSector + kBpbBytsPerSec);
  if (!IsSupportedSectorSize(bytesPerSector)) {
    DebugTrace::Status(0, HostText::kReadBPBBPBBytsPerSecIsNot51210242048Or4096);
    DebugTrace::Exit();
    return nullptr;
  }
  if (bootSector[kBpbSecPerClus] == 0) {
    DebugTrace::Status(0, HostText::kReadBPBBPBSecPerClusIs0);
    DebugTrace::Exit();
    return nullptr;
  }
  // The type by the BPB's layout and count of data clusters, whatever
  // BS_FilSysType says: a FAT read with entries of the wrong width gives
  // wrong chains.
  const char* reason = nullptr;
  const FatKind kind = FatKindOfBpb(bootSector, &reason);
  if (kind == FatKind::kNone) {
    DebugTrace::Status(0, DataClusterCount(bootSector) == 0
                              ? HostText::kReadBPBTheFATsAndTheRootDirectoryFillTheVolume
                              : HostText::kReadBPBTooManyClustersForFat16);
    DebugTrace::Exit();
    return nullptr;
  }
  if (kind == FatKind::kFat12) {
    DebugTrace::Status(0, HostText::kErrorTheFileSystemIsFAT12);
    return nullptr;
  }
  const bool isFat32 = kind == FatKind::kFat32;
  const std::uint64_t fatBytes =
      static_cast<std::uint64_t>(bytesPerSector) * FatSectors(bootSector);
  if (fatBytes > 0xFFFFFFFFu) {
    DebugTrace::Status(0, HostText::kReadBPBBPBFATSz32MakesAFATOf4GiBOrMore);
    DebugTrace::Exit();
    return nullptr;
  }

  VolData.IsFAT32 = isFat32 ? 1 : 0;
  DebugTrace::Exit();
  return bootSector + kBpbBytsPerSec;
}

int InitializeVolData() {
  DebugTrace::Entry(HostText::kInitializeVolData);
  if (ReadBPB() == nullptr) {
    DebugTrace::Status(0, HostText::kInitializeVolDataReadBPB);
    DebugTrace::Exit();
    return 0;
  }
  const std::uint8_t* bs = VolData.BootSector;
  const std::uint32_t bytesPerSector = LoadLe16(bs + kBpbBytsPerSec);
  const std::uint32_t sectorsPerCluster = bs[kBpbSecPerClus];
  const std::uint32_t reservedSectors = LoadLe16(bs + kBpbRsvdSecCnt);
  const std::uint32_t numFats = bs[kBpbNumFATs];

  std::uint32_t sectorsPerFat = 0;
  std::uint32_t totalSectors = 0;
  std::uint32_t firstClusterSector = 0;
  std::uint32_t dataSectors = 0;
  std::uint32_t entryBytes = 0;
  if (VolData.IsFAT32 != 0) {
    sectorsPerFat = FatSectors(bs);
    // BPB_TotSec16 counts where it is set, on FAT32 too, as it does for the
    // type's count and for every other reader: the volume of another
    // reader's size would have clusters that reader has not.
    const std::uint32_t totSec16 = LoadLe16(bs + kBpbTotSec16);
    totalSectors = totSec16 != 0 ? totSec16 : LoadLe32(bs + kBpbTotSec32);
    VolData.RootCluster = LoadLe32(bs + kBpbRootClus);
    const std::uint32_t dataStart = reservedSectors + numFats * sectorsPerFat;
    firstClusterSector = dataStart - 2 * sectorsPerCluster;
    dataSectors = totalSectors - numFats * sectorsPerFat - reservedSectors;
    entryBytes = 4;
  } else {
    sectorsPerFat = FatSectors(bs);
    const std::uint32_t totSec16 = LoadLe16(bs + kBpbTotSec16);
    totalSectors = totSec16 != 0 ? totSec16 : LoadLe32(bs + kBpbTotSec32);
    const std::uint16_t rootEntryCount = LoadLe16(bs + kBpbRootEntCnt);
    VolData.RootEntryCount = rootEntryCount;
    VolData.RootDirSector = reservedSectors + numFats * sectorsPerFat;
    // The root region ends on a sector boundary: a partial last sector still
    // belongs to it, and the data region starts after it.
    const std::uint32_t rootSectors =
        (static_cast<std::uint32_t>(rootEntryCount) * kDirEntryBytes + bytesPerSector - 1) /
        bytesPerSector;
    firstClusterSector = VolData.RootDirSector + rootSectors - 2 * sectorsPerCluster;
    dataSectors = totalSectors - rootSectors - numFats * sectorsPerFat - reservedSectors;
    entryBytes = 2;
  }

  VolData.BytesPerSector = bytesPerSector;
  VolData.SectorsPerCluster = sectorsPerCluster;
  VolData.ReservedSectors = reservedSectors;
  VolData.SectorsPerFAT = sectorsPerFat;
  VolData.TotalSectors = totalSectors;
  VolData.FirstClusterSector = firstClusterSector;

  // No cluster may lie beyond the entries that the in-memory FAT holds. The
  // product is below 2^32: ReadBPB refused larger FATs.
  const std::uint32_t cap = bytesPerSector * sectorsPerFat / entryBytes;
  const std::uint32_t clusterLimit = dataSectors / sectorsPerCluster + 2;
  VolData.ClusterLimit = clusterLimit > cap ? cap : clusterLimit;

  DebugTrace::Exit();
  return 1;
}

}  // namespace fatextents
