// Whole-sector reads of the open volume.
#include "volume/sector_reader.h"

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"

namespace fatextents {

int ReadSectors(VolumeHandle hVolume, std::uint32_t startSector, std::uint32_t count,
                void* buffer) {
  const PlatformOps& platform = Platform();
  DebugTrace::Entry(HostText::kReadSectors);

  // The offset is taken before the 512-byte default below: the only read made
  // with BytesPerSector 0 is the boot sector, at offset 0 whatever the size.
  const std::uint64_t offset =
      static_cast<std::uint64_t>(startSector) * static_cast<std::uint64_t>(VolData.BytesPerSector);
  auto high = static_cast<std::uint32_t>(offset >> 32);
  if (platform.SeekVolume(hVolume, static_cast<std::uint32_t>(offset), &high) ==
      kInvalidSetFilePointer) {
    // A position whose low word is 0xFFFFFFFF is a success with last error 0.
    const std::uint32_t error = platform.LastError();
    if (error != kErrorSuccess) {
      DebugTrace::Status(error, "");
      DebugTrace::Exit();
      return 0;
    }
  }

  if (VolData.BytesPerSector == 0) {
    VolData.BytesPerSector = 512;
  }

  const std::uint32_t byteCount = count * static_cast<std::uint32_t>(VolData.BytesPerSector);
  std::uint32_t delivered = 0;
  if (platform.ReadVolume(hVolume, buffer, byteCount, &delivered) == 0) {
    DebugTrace::Status(platform.LastError(), HostText::kReadSectorsReadFile);
    DebugTrace::Exit();
    return 0;
  }
  // Fewer bytes than asked leave the rest of the buffer as it was: stale
  // entries of another directory, the FAT of another volume. Nothing may be
  // read from such a buffer, so the read fails.
  if (delivered != byteCount) {
    DebugTrace::Status(platform.LastError(), delivered == 0
                                                 ? HostText::kReadSectorsReadFileErrorPastEOF
                                                 : HostText::kReadSectorsReadFileErrorShortRead);
    DebugTrace::Exit();
    return 0;
  }
  DebugTrace::Exit();
  return 1;
}

int ReadCluster(VolumeHandle hVolume, std::uint32_t cluster, std::uint32_t count, void* buffer) {
  const auto sectorsPerCluster = static_cast<std::uint32_t>(VolData.SectorsPerCluster);
  return ReadSectors(hVolume, VolData.FirstClusterSector + cluster * sectorsPerCluster,
                     count * sectorsPerCluster, buffer);
}

}  // namespace fatextents
