// Reads of the FAT view from a file descriptor.
#include "bytesource/fd_byte_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace fatextents::bytesource {

bool FdByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  // The whole read lies inside the window and below the largest file offset.
  std::uint64_t fileEnd = 0;
  if (window_.Clamp(offset, length) != length || offset > UINT64_MAX - length ||
      !window_.FileOffset(offset + length, &fileEnd)) {
    return false;  // past the end of the volume
  }
  std::uint64_t fileOffset = fileEnd - length;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (length > 0) {
    const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(fileOffset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;  // an error, or the end of the file before length bytes
    }
    const auto delivered = static_cast<std::size_t>(got);
    out += delivered;
    length -= delivered;
    fileOffset += delivered;
  }
  return true;
}

}  // namespace fatextents::bytesource
