// Opening, seeking and reading a bound volume on POSIX systems. The position
// lives in the handle, not in the descriptor: SeekVolume makes no system
// call, and each read is one pread at the window's offset plus the position.
#include "platform/posix/volume_io.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/posix/drive_bindings.h"
#include "platform/posix/last_error.h"
#include "platform/posix/volume_window.h"

namespace fatextents {
namespace {

struct PosixVolume {
  int fd = -1;
  char letter = 0;
  VolumeWindow window;
  std::uint64_t position = 0;  // from the start of the window
};

// The record behind a handle; null for kInvalidHandle (and 0), which no
// opening gives.
PosixVolume* VolumeOf(VolumeHandle hVolume) {
  if (hVolume == kInvalidHandle || hVolume == 0) {
    return nullptr;
  }
  // The handle is the address that PosixOpenVolume handed out.
  return reinterpret_cast<PosixVolume*>(hVolume);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

VolumeHandle PosixOpenVolume(const char* devicePath) {
  const DriveBinding* binding = BindingOfDevicePath(devicePath);
  if (binding == nullptr) {
    SetLastError(kErrorFileNotFound);
    return kInvalidHandle;
  }
  // The short-path service opens the bound path afresh for this volume: it
  // may be another file than at its last lookup (an image written anew and
  // renamed onto the path).
  DropKeptDescriptor(devicePath[4]);
  auto* volume = new (std::nothrow) PosixVolume{-1, devicePath[4], binding->window, 0};
  if (volume == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return kInvalidHandle;
  }
  volume->fd = OpenBindingReadOnly(*binding);
  if (volume->fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    delete volume;
    return kInvalidHandle;
  }
  SetLastError(kErrorSuccess);
  return reinterpret_cast<VolumeHandle>(volume);
}

void PosixCloseVolume(VolumeHandle hVolume) {
  PosixVolume* volume = VolumeOf(hVolume);
  if (volume == nullptr) {
    return;
  }
  ::close(volume->fd);
  DropKeptDescriptor(volume->letter);
  delete volume;
}

std::uint32_t PosixSeekVolume(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh) {
  PosixVolume* volume = VolumeOf(hVolume);
  if (volume == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return kInvalidSetFilePointer;
  }
  const std::uint64_t position = (static_cast<std::uint64_t>(*pHigh) << 32) | low;
  std::uint64_t fileOffset = 0;
  if (!volume->window.FileOffset(position, &fileOffset)) {
    SetLastError(kErrorNegativeSeek);
    return kInvalidSetFilePointer;
  }
  volume->position = position;
  SetLastError(kErrorSuccess);
  return low;
}

// One logical read of the whole count, clamped to the window: one pread,
// unless the system delivers less than asked before the end.
int PosixReadVolume(VolumeHandle hVolume, void* buffer, std::uint32_t count,
                    std::uint32_t* pDelivered) {
  PosixVolume* volume = VolumeOf(hVolume);
  if (volume == nullptr) {
    SetLastError(kErrorInvalidHandle);
    *pDelivered = 0;
    return 0;
  }
  const auto wanted = static_cast<std::uint32_t>(volume->window.Clamp(volume->position, count));
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t delivered = 0;
  while (delivered < wanted) {
    std::uint64_t fileOffset = 0;
    if (!volume->window.FileOffset(volume->position + delivered, &fileOffset)) {
      break;  // beyond the largest file offset: nothing there to read
    }
    const ssize_t got =
        ::pread(volume->fd, out + delivered, wanted - delivered, static_cast<off_t>(fileOffset));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      SetLastError(ErrorFromErrno(errno));
      volume->position += delivered;
      *pDelivered = delivered;
      return 0;
    }
    if (got == 0) {
      break;  // the end of the file
    }
    delivered += static_cast<std::uint32_t>(got);
  }
  volume->position += delivered;
  *pDelivered = delivered;
  SetLastError(kErrorSuccess);
  return 1;
}

int PosixVolumeDescriptor(VolumeHandle hVolume) {
  const PosixVolume* volume = VolumeOf(hVolume);
  return volume == nullptr ? -1 : volume->fd;
}

}  // namespace fatextents
