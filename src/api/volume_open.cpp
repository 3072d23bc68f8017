// Opening and closing the volume: the raw handle and the FAT copy's memory.
#include "api/volume_open.h"

#include <cctype>

#include "api/debug_trace.h"
#include "api/vol_data.h"
#include "fatextents.h"
#include "volume/boot_sector.h"

namespace fatextents {

// Reserves the zero-filled memory of the FAT copy, one FAT of the volume.
int InitializeGlobalFAT() {
  const std::uint32_t size =
      static_cast<std::uint32_t>(VolData.BytesPerSector) * VolData.SectorsPerFAT;
  VolData.pFatBuffer = static_cast<std::uint8_t*>(Platform().AllocPages(size));
  if (VolData.pFatBuffer == nullptr) {
    VolData.FatEntryCount = 0;
    DebugTrace::Error("InitGlobals - VirtualAlloc", Platform().LastError());
    return 0;
  }
  VolData.FatEntryCount = size / (VolData.IsFAT32 != 0 ? 4u : 2u);
  return 1;
}

// Releases the FAT copy, if there is one.
void FreeGlobalFAT() {
  if (VolData.pFatBuffer != nullptr) {
    Platform().FreePages(VolData.pFatBuffer);
    VolData.pFatBuffer = nullptr;
  }
  VolData.FatEntryCount = 0;
}

namespace {

void CloseVolume() {
  if (VolData.hVolume != kInvalidHandle) {
    Platform().CloseVolume(VolData.hVolume);
    VolData.hVolume = kInvalidHandle;
  }
  FreeGlobalFAT();
}

}  // namespace
}  // namespace fatextents

using fatextents::VolData;
using fatextents::DebugTrace::Error;
using fatextents::DebugTrace::Status;

extern "C" FATEXTENTS_API int InitializeGetFATFileExtents(char driveLetter) {
  // The record holds one handle and one FAT block: an opening while a volume
  // is still open gives the earlier ones back first.
  fatextents::CloseVolume();

  char devicePath[] = "\\\\.\\ :";
  devicePath[4] = static_cast<char>(std::toupper(static_cast<unsigned char>(driveLetter)));
  VolData.DriveLetter = devicePath[4];
  VolData.hVolume = fatextents::Platform().OpenVolume(devicePath);
  if (VolData.hVolume == fatextents::kInvalidHandle) {
    Error("InitializeGetFATFile - CreateFile", fatextents::Platform().LastError());
    return 0;
  }
  if (fatextents::InitializeVolData() == 0) {
    Status(0, "InitializeGetFATFile - InitializeVolData");
    return 0;
  }
  if (fatextents::InitializeGlobalFAT() == 0) {
    Status(0, "InitializeGetFATFile - InitializeGlobalFAT");
    return 0;
  }
  return 1;
}

extern "C" FATEXTENTS_API void ExitGetFATFileExtents(void) { fatextents::CloseVolume(); }
