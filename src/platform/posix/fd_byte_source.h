// The FAT view's byte source over a POSIX file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fatview/byte_source.h"
#include "platform/posix/volume_window.h"

namespace fatextents::fatview {

// A ByteSource over a file descriptor the caller owns, read with pread, so
// that several threads may read through one descriptor at once. Offsets are
// those of the volume inside its window of the file (the whole file by
// default); a read that runs past the window's end fails.
class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd, VolumeWindow window = {}) : fd_(fd), window_(window) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  int fd_;
  VolumeWindow window_;
};

}  // namespace fatextents::fatview
