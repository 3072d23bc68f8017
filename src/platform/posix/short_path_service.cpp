// The short-path service on POSIX systems, through the FAT view.
#include "platform/posix/short_path_service.h"

#include <cerrno>
#include <string>

#include "fatview/short_path.h"
#include "platform/platform.h"
#include "platform/posix/drive_bindings.h"
#include "platform/posix/fd_byte_source.h"
#include "platform/posix/last_error.h"
#include "platform/posix/short_name_code_page.h"

namespace fatextents {

// Finds the binding of the path's drive letter and its kept descriptor, then has the FAT view
// resolve the path inside the binding's window. Each step that fails sets its own last error and
// returns 0.
std::uint32_t PosixGetShortPath(const char* longPath, char* shortPath, std::uint32_t size) {
  // The empty path is ruled out first, so index 1 is never past the terminator.
  if (longPath[0] == '\0' || longPath[1] != ':') {
    SetLastError(kErrorInvalidName);
    return 0;
  }
  const DriveBinding* binding = BindingOfLetter(longPath[0]);
  if (binding == nullptr) {
    SetLastError(kErrorPathNotFound);
    return 0;
  }
  const int fd = KeptReadOnlyDescriptor(longPath[0]);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  fatview::FdByteSource source(fd, binding->window);
  fatview::CodePage page;
  const bool havePage = ShortNameCodePage(&page);
  std::uint32_t error = kErrorSuccess;
  std::uint32_t result = 0;
  try {
    // Without a code page the lookup still runs, with a null page.
    result = fatview::ShortPathOnVolume(source, longPath, shortPath, size, &error,
                                        havePage ? &page : nullptr);
  } catch (...) {  // no memory for the walk
    result = 0;
    error = kErrorNotEnoughMemory;
  }
  // Only 0 counts as failure: any other result clears the last error, whatever error holds.
  SetLastError(result == 0 ? error : kErrorSuccess);
  return result;
}

}  // namespace fatextents
