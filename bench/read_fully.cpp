// pread to the end of a length.
#include "read_fully.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>

namespace fatextents::bench {

// Loops over pread, moving buffer and offset on by what each call returned, so the descriptor's
// own file position stays put; a zero length succeeds without a read.
bool ReadFully(int fd, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) {
  while (length > 0) {
    const std::size_t chunk = length > std::numeric_limits<ssize_t>::max()
                                  ? std::numeric_limits<ssize_t>::max()
                                  : static_cast<std::size_t>(length);
    const ssize_t got = ::pread(fd, buffer, chunk, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the file ended with bytes still owed, so it fails like an error.
    if (got <= 0) {
      return false;
    }
    buffer += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace fatextents::bench
