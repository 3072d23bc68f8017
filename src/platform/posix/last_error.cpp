// The POSIX layer's last error and the mapping of errno values onto it.
#include "platform/posix/last_error.h"

#include <cerrno>

#include "platform/platform.h"

namespace fatextents {
namespace {

// Holds one error number per thread, so a failure on one thread never overwrites another's; the
// errno mapping is a pure switch that leaves this number alone, and its result must be stored
// separately.
thread_local std::uint32_t t_lastError = kErrorSuccess;

}  // namespace

void SetLastError(std::uint32_t error) { t_lastError = error; }

// Reading does not clear the number: it stays until this thread's next SetLastError, so it only
// tells something right after a failure.
std::uint32_t PosixLastError() { return t_lastError; }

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
      // Zero lands here too, so map an errno only after a call has failed.
      return kErrorGenFailure;
  }
}

}  // namespace fatextents
