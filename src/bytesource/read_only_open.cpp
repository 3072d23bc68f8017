// Opening for reading only, without touching the access time.
#include "bytesource/read_only_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // EPERM is the answer to a caller who may not ask for O_NOATIME; any other error, such as
  // ENOENT, would recur without the flag.
  if (fd >= 0 || errno != EPERM) {
    return fd;
  }
#endif
  return OpenRetrying(path, flags);
}

int OpenVolumeForReading(const char* path) {
  // The type is known only once the file is open, and a plain open of a FIFO without a writer
  // would wait before fstat could run.
  const int fd = OpenForReading(path, O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return -1;
  }
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    error = ENODEV;
  } else {
    // F_SETFL replaces the status flags as a whole, so they are read first and only O_NONBLOCK is
    // cleared.
    const int flags = ::fcntl(fd, F_GETFL);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) <
                         0) {  // NOLINT(cppcoreguidelines-pro-type-vararg)
      error = errno;
    }
  }
  if (error != 0) {
    ::close(fd);
    // Set again after close, which may overwrite errno.
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace fatextents
