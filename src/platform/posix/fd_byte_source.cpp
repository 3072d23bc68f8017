// Reads of the FAT view from a file descriptor.
#include "platform/posix/fd_byte_source.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace fatextents::fatview {

bool FdByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (length > 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return false;
    }
    const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;  // an error, or the end of the volume before length bytes
    }
    const auto delivered = static_cast<std::size_t>(got);
    out += delivered;
    length -= delivered;
    offset += delivered;
  }
  return true;
}

}  // namespace fatextents::fatview
