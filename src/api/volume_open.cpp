// Opening and closing the volume: the raw handle and the FAT copy's memory.
#include "api/volume_open.h"

#include <cctype>
#include <cstring>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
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
    DebugTrace::Error(HostText::kInitGlobalsVirtualAlloc, Platform().LastError());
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
  VolData.DriveLetter = 0;
  if (VolData.hVolume != kInvalidHandle) {
    Platform().CloseVolume(VolData.hVolume);
    VolData.hVolume = kInvalidHandle;
  }
  FreeGlobalFAT();
}

}  // namespace
}  // namespace fatextents

using fatextents::VolData;
namespace HostText = fatextents::HostText;
using fatextents::DebugTrace::Error;
using fatextents::DebugTrace::Status;

extern "C" FATEXTENTS_API int InitializeGetFATFileExtents(char driveLetter) {
  // The record holds one handle and one FAT block: an opening while a volume
  // is still open gives the earlier ones back first.
  fatextents::CloseVolume();

  using fatextents::HostText::kDevicePathLetterIndex;
  char devicePath[sizeof fatextents::HostText::kDevicePathTemplate];
  std::memcpy(devicePath, fatextents::HostText::kDevicePathTemplate, sizeof devicePath);
  devicePath[kDevicePathLetterIndex] =
      static_cast<char>(std::toupper(static_cast<unsigned char>(driveLetter)));
  VolData.hVolume = fatextents::Platform().OpenVolume(devicePath);
  if (VolData.hVolume == fatextents::kInvalidHandle) {
    Error(HostText::kInitializeGetFATFileCreateFile, fatextents::Platform().LastError());
    return 0;
  }
  // Requests name their files by this letter, and only this one.
  VolData.DriveLetter = devicePath[kDevicePathLetterIndex];
  if (fatextents::InitializeVolData() == 0) {
    Status(0, HostText::kInitializeGetFATFileInitializeVolData);
    return 0;
  }
  if (fatextents::InitializeGlobalFAT() == 0) {
    Status(0, HostText::kInitializeGetFATFileInitializeGlobalFAT);
    return 0;
  }
  return 1;
}

extern "C" FATEXTENTS_API void ExitGetFATFileExtents(void) { fatextents::CloseVolume(); }
