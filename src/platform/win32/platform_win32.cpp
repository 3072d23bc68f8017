// The native platform on Windows: the raw volume through the device path,
// short names, upper case and the OEM code page from the system, page buffers from the virtual
// memory manager.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/platform.h"

namespace fatextents {
namespace {

// The handle came from OpenVolume as the same bits; nothing is derived from it.
HANDLE ToHandle(VolumeHandle hVolume) {
  return reinterpret_cast<HANDLE>(hVolume);  // NOLINT(performance-no-int-to-ptr)
}

// Opened for reading and writing and shared with every reader and writer, so
// that the file system goes on using the volume beside us; nothing is ever
// written through the handle, and the volume is neither locked nor
// dismounted. INVALID_HANDLE_VALUE is -1, which is kInvalidHandle.
VolumeHandle OpenVolume(const char* devicePath) {
  HANDLE hVolume =
      CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<VolumeHandle>(hVolume);
}

void CloseVolume(VolumeHandle hVolume) { CloseHandle(ToHandle(hVolume)); }

// The high word travels through a LONG of our own rather than a cast of
// pHigh. On success SetFilePointer clears the last error, so a position
// whose low word is 0xFFFFFFFF is told apart from a failure.
std::uint32_t SeekVolume(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh) {
  LONG high = static_cast<LONG>(*pHigh);
  const DWORD result = SetFilePointer(ToHandle(hVolume), static_cast<LONG>(low), &high, FILE_BEGIN);
  *pHigh = static_cast<std::uint32_t>(high);
  return static_cast<std::uint32_t>(result);
}

// No OVERLAPPED: the read is synchronous and starts at the position just set.
int ReadVolume(VolumeHandle hVolume, void* buffer, std::uint32_t count, std::uint32_t* pDelivered) {
  DWORD delivered = 0;
  if (ReadFile(ToHandle(hVolume), buffer, count, &delivered, nullptr) == 0) {
    return 0;
  }
  *pDelivered = static_cast<std::uint32_t>(delivered);
  return 1;
}

std::uint32_t GetShortPath(const char* longPath, char* shortPath, std::uint32_t size) {
  return static_cast<std::uint32_t>(GetShortPathNameA(longPath, shortPath, size));
}

void UpperCase(char* text) { CharUpperA(text); }

// In place: CharToOemA takes the same buffer as source and destination, and
// an OEM string is never longer than its ANSI form.
void ConvertToOem(char* text) { CharToOemA(text, text); }

// Committed pages come zero-filled. A size of 0 fails with
// ERROR_INVALID_PARAMETER.
void* AllocPages(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* pBlock) { VirtualFree(pBlock, 0, MEM_RELEASE); }

std::uint32_t LastError() { return static_cast<std::uint32_t>(GetLastError()); }

// ConvertToOem leaves the path in the system's OEM code page.
bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByteEx(CP_OEMCP, byte) != FALSE; }

}  // namespace

const PlatformOps& NativePlatform() {
  static const PlatformOps ops = {
      .OpenVolume = OpenVolume,
      .CloseVolume = CloseVolume,
      .SeekVolume = SeekVolume,
      .ReadVolume = ReadVolume,
      .GetShortPath = GetShortPath,
      .UpperCase = UpperCase,
      .ConvertToOem = ConvertToOem,
      .AllocPages = AllocPages,
      .FreePages = FreePages,
      .AllocList = AllocListWithNew,
      .FreeList = FreeListWithDelete,
      .LastError = LastError,
      .IsLeadByte = IsLeadByte,
  };
  return ops;
}

}  // namespace fatextents
