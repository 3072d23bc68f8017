// The platform layer on POSIX systems. There are no drive letters: the host
// binds each letter to an image file or a block device, and the device path
// "\\.\X:" that the library opens is looked up among those bindings. Volumes
// are only ever opened for reading.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "fatextents.h"
#include "platform/platform.h"
#include "platform/posix/fat_view.h"

namespace fatextents {
namespace {

thread_local std::uint32_t t_lastError = kErrorSuccess;

void SetLastError(std::uint32_t error) { t_lastError = error; }

// OS errors in the Win32 numbering that the library's trace events carry.
std::uint32_t ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case EROFS:
      return kErrorWriteProtect;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kErrorNotReady;
    case EIO:
      return kErrorReadFault;
    case EBUSY:
      return kErrorSharingViolation;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case EOVERFLOW:
    case ESPIPE:
      return kErrorNegativeSeek;
    default:
      return kErrorGenFailure;
  }
}

// What each drive letter stands for; an empty string is no binding.
std::array<std::string, 256>& Bindings() {
  static std::array<std::string, 256> bindings;
  return bindings;
}

unsigned char LetterIndex(char letter) {
  return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(letter)));
}

// "\\.\X:" names the volume bound to X.
const std::string* BindingOfDevicePath(const char* devicePath) {
  if (std::strlen(devicePath) != 6 || std::strncmp(devicePath, "\\\\.\\", 4) != 0 ||
      devicePath[5] != ':') {
    return nullptr;
  }
  const std::string& binding = Bindings()[LetterIndex(devicePath[4])];
  return binding.empty() ? nullptr : &binding;
}

int OpenReadOnly(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

VolumeHandle PosixOpenVolume(const char* devicePath) {
  const std::string* binding = BindingOfDevicePath(devicePath);
  if (binding == nullptr) {
    SetLastError(kErrorFileNotFound);
    return kInvalidHandle;
  }
  const int fd = OpenReadOnly(*binding);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return kInvalidHandle;
  }
  SetLastError(kErrorSuccess);
  return fd;
}

void PosixCloseVolume(VolumeHandle hVolume) { ::close(static_cast<int>(hVolume)); }

std::uint32_t PosixSeekVolume(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh) {
  const std::uint64_t offset = (static_cast<std::uint64_t>(*pHigh) << 32) | low;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    SetLastError(kErrorNegativeSeek);
    return kInvalidSetFilePointer;
  }
  const off_t position = ::lseek(static_cast<int>(hVolume), static_cast<off_t>(offset), SEEK_SET);
  if (position < 0) {
    SetLastError(ErrorFromErrno(errno));
    return kInvalidSetFilePointer;
  }
  SetLastError(kErrorSuccess);
  *pHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(position) >> 32);
  return static_cast<std::uint32_t>(position);
}

// One logical read of the whole count: read() may deliver less at a time.
int PosixReadVolume(VolumeHandle hVolume, void* buffer, std::uint32_t count,
                    std::uint32_t* pDelivered) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t delivered = 0;
  while (delivered < count) {
    const ssize_t got = ::read(static_cast<int>(hVolume), out + delivered, count - delivered);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      SetLastError(ErrorFromErrno(errno));
      *pDelivered = delivered;
      return 0;
    }
    if (got == 0) {
      break;  // end of the volume
    }
    delivered += static_cast<std::uint32_t>(got);
  }
  *pDelivered = delivered;
  SetLastError(kErrorSuccess);
  return 1;
}

std::uint32_t PosixGetShortPath(const char* longPath, char* shortPath, std::uint32_t size) {
  if (longPath[0] == '\0' || longPath[1] != ':') {
    SetLastError(kErrorInvalidName);
    return 0;
  }
  const std::string& binding = Bindings()[LetterIndex(longPath[0])];
  if (binding.empty()) {
    SetLastError(kErrorPathNotFound);
    return 0;
  }
  // The system's view of the volume: its own handle, no shared state.
  const int fd = OpenReadOnly(binding);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  fatview::FdByteSource source(fd);
  std::uint32_t error = kErrorSuccess;
  std::uint32_t result = 0;
  try {
    result = fatview::ShortPathOnVolume(source, longPath, shortPath, size, &error);
  } catch (...) {  // no memory for the walk
    result = 0;
    error = kErrorNotEnoughMemory;
  }
  ::close(fd);
  SetLastError(result == 0 ? error : kErrorSuccess);
  return result;
}

// Short names on the volume are bytes of an OEM code page: only a to z have
// a case that is certain.
void PosixUpperCase(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') {
      *text = static_cast<char>(*text - 'a' + 'A');
    }
  }
}

// Page blocks carry their mapped length in a header page in front.
std::size_t PageSize() {
  static const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return pageSize;
}

void* PosixAllocPages(std::size_t size) {
  if (size == 0) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  const std::size_t page = PageSize();
  if (size > SIZE_MAX - 2 * page) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  const std::size_t mapped = (size + page - 1) / page * page + page;
  void* pBase = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pBase == MAP_FAILED) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  std::memcpy(pBase, &mapped, sizeof mapped);
  return static_cast<unsigned char*>(pBase) + page;
}

void PosixFreePages(void* pBlock) {
  if (pBlock == nullptr) {
    return;
  }
  unsigned char* pBase = static_cast<unsigned char*>(pBlock) - PageSize();
  std::size_t mapped = 0;
  std::memcpy(&mapped, pBase, sizeof mapped);
  ::munmap(pBase, mapped);
}

std::uint32_t PosixLastError() { return t_lastError; }

}  // namespace

const PlatformOps& NativePlatform() {
  static const PlatformOps ops = {
      PosixOpenVolume, PosixCloseVolume, PosixSeekVolume,    PosixReadVolume,
      PosixGetShortPath, PosixUpperCase, PosixAllocPages,    PosixFreePages,
      AllocListWithNew, FreeListWithDelete, PosixLastError,
  };
  return ops;
}

}  // namespace fatextents

extern "C" FATEXTENTS_API int BindDriveLetter(char driveLetter, const char* devicePath) {
  const unsigned char index = fatextents::LetterIndex(driveLetter);
  if (index == 0) {
    return 0;
  }
  if (devicePath == nullptr) {
    fatextents::Bindings()[index].clear();
    return 1;
  }
  if (devicePath[0] == '\0') {
    return 0;
  }
  try {
    fatextents::Bindings()[index] = devicePath;
  } catch (...) {  // no memory for the path
    return 0;
  }
  return 1;
}
