// Opening for reading only, without touching the access time.
#include "bytesource/read_only_open.h"

#include <fcntl.h>

#include <cerrno>

namespace fatextents {
namespace {

int OpenRetrying(const char* path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path, flags);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int OpenForReading(const char* path, int extraFlags) {
  const int flags = O_RDONLY | O_CLOEXEC | extraFlags;
#ifdef O_NOATIME
  const int fd = OpenRetrying(path, flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) {
    return fd;
  }
#endif
  return OpenRetrying(path, flags);
}

}  // namespace fatextents
