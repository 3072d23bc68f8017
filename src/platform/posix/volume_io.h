// The volume operations of the POSIX platform table: a handle is a small
// record of the descriptor, the window of the file that holds the volume and
// the position that SeekVolume sets, so that a seek and a read cost one
// pread.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace fatextents {

VolumeHandle PosixOpenVolume(const char* devicePath);
void PosixCloseVolume(VolumeHandle hVolume);
std::uint32_t PosixSeekVolume(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh);
int PosixReadVolume(VolumeHandle hVolume, void* buffer, std::uint32_t count,
                    std::uint32_t* pDelivered);

// The file descriptor behind a handle that PosixOpenVolume gave; -1 for
// kInvalidHandle.
int PosixVolumeDescriptor(VolumeHandle hVolume);

}  // namespace fatextents
