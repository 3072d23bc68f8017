// The platform table on POSIX systems. There are no drive letters: the device
// path "\\.\X:" that the library opens is looked up among the host's
// bindings (drive_bindings.h). Volumes are only ever opened for reading
// (volume_io.h).
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "ondisk/short_name.h"
#include "platform/platform.h"
#include "platform/posix/last_error.h"
#include "platform/posix/short_path_service.h"
#include "platform/posix/volume_io.h"

namespace fatextents {
namespace {

// Short names on the volume are bytes of an OEM code page: only a to z have
// a case that is certain.
void PosixUpperCase(char* text) {
  for (; *text != '\0'; ++text) {
    *text = static_cast<char>(AsciiUpper(static_cast<unsigned char>(*text)));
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

}  // namespace

const PlatformOps& NativePlatform() {
  static const PlatformOps ops = {
      .OpenVolume = PosixOpenVolume,
      .CloseVolume = PosixCloseVolume,
      .SeekVolume = PosixSeekVolume,
      .ReadVolume = PosixReadVolume,
      .GetShortPath = PosixGetShortPath,
      .UpperCase = PosixUpperCase,
      .AllocPages = PosixAllocPages,
      .FreePages = PosixFreePages,
      .AllocList = AllocListWithNew,
      .FreeList = FreeListWithDelete,
      .LastError = PosixLastError,
  };
  return ops;
}

}  // namespace fatextents
