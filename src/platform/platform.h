// src/platform: the seam to the operating system, one table of operations
// (this file) that each platform fills once: posix/ (drive bindings and their
// windows, reads by position, page blocks, the short-path service through the
// FAT view) and win32/ (the system's own calls). CMake picks the platform's
// .cpp files; no logic tests which platform it runs on.
//
// The logic calls these operations and nothing else of the system; tests may
// replace the whole table or one entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "errors/error_codes.h"

namespace fatextents {

// A raw volume handle. The Win32 layer stores a HANDLE in it, the POSIX layer
// a file descriptor.
using VolumeHandle = std::intptr_t;
inline constexpr VolumeHandle kInvalidHandle = -1;

// What SetFilePointer answers when it could not move the position.
inline constexpr std::uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;

struct PlatformOps {
  // Opens the raw volume behind a device path of the form "\\.\X:", for
  // reading. Returns kInvalidHandle on failure, the reason in the last error.
  VolumeHandle (*OpenVolume)(const char* devicePath);
  void (*CloseVolume)(VolumeHandle hVolume);

  // Moves the position to the absolute byte offset high:low. Returns the low
  // 32 bits of the new position, or kInvalidSetFilePointer with a non-zero
  // last error on failure (a success whose low word is 0xFFFFFFFF leaves the
  // last error 0).
  std::uint32_t (*SeekVolume)(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh);

  // Reads count bytes from the position into buffer with one logical read.
  // Returns 1 on success with the delivered count stored (fewer than asked,
  // or 0, at the end of the volume); 0 on failure.
  int (*ReadVolume)(VolumeHandle hVolume, void* buffer, std::uint32_t count,
                    std::uint32_t* pDelivered);

  // The 8.3 form of a full path, GetShortPathNameA's contract: the length
  // without the terminator when it fits in size characters; the size needed,
  // terminator included and nothing written, when it does not; 0 on failure
  // with the reason in the last error (access denied for a file the system
  // holds open).
  std::uint32_t (*GetShortPath)(const char* longPath, char* shortPath, std::uint32_t size);

  // Upper-cases a NUL-terminated string in place by the system's rules.
  void (*UpperCase)(char* text);

  // Turns a NUL-terminated short path, as GetShortPath answers it, into the
  // bytes of the OEM code page in which a FAT volume stores 8.3 names, in
  // place. On Windows the answer comes in the ANSI code page, so a non-ASCII
  // 8.3 name would never match its entry byte for byte; the system's own
  // FAT driver converts with the system's OEM code page, as this does
  // (CharToOemA). Elsewhere the short-path service answers in the volume's
  // own bytes, and this changes nothing.
  void (*ConvertToOem)(char* text);

  // Zero-filled, page-granular memory; null for a size of 0 or on failure,
  // the reason in the last error. FreePages releases a whole block.
  void* (*AllocPages)(std::size_t size);
  void (*FreePages)(void* pBlock);

  // The block of a returned list, from the library's own allocator; null on
  // failure. FreeList releases it and does nothing for null.
  void* (*AllocList)(std::size_t size);
  void (*FreeList)(void* pBlock);

  // The calling thread's last system error.
  std::uint32_t (*LastError)();

  // True when a byte of a short path, as ConvertToOem leaves it, starts a
  // two-byte character of the OEM code page (932, 936, 949, 950): its trail
  // byte may be a backslash, which then separates nothing.
  bool (*IsLeadByte)(unsigned char byte);
};

// The table in force. Starts as the native platform's.
const PlatformOps& Platform();

// Replaces the table in force (tests). The previous table is returned.
PlatformOps SetPlatform(const PlatformOps& ops);

// The native platform's table.
const PlatformOps& NativePlatform();

// The list allocator that every platform uses: the library runtime's own
// operator new and delete, without throwing.
void* AllocListWithNew(std::size_t size);
void FreeListWithDelete(void* pBlock);

}  // namespace fatextents
