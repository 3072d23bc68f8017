// src/bytesource: where the FAT view's readers get their bytes on POSIX
// systems: a file or disk opened for reading only, the window of it that
// holds the volume, and a ByteSource (fatview/byte_source.h) over its
// descriptor. The one code outside src/platform that calls the system: the
// POSIX platform's short-path service reads through it, and so does the
// command; the library proper reaches it only through the platform seam.
// A new way of reading a volume's bytes goes here.
//
// This file: the FAT view's byte source over a POSIX file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytesource/volume_window.h"
#include "fatview/byte_source.h"

namespace fatextents::bytesource {

// A ByteSource over a file descriptor the caller owns, read with pread, so
// that several threads may read through one descriptor at once. Offsets are
// those of the volume inside its window of the file (the whole file by
// default); a read that runs past the window's end fails.
class FdByteSource final : public fatview::ByteSource {
 public:
  explicit FdByteSource(int fd, VolumeWindow window = {}) : fd_(fd), window_(window) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  int fd_;
  VolumeWindow window_;
};

}  // namespace fatextents::bytesource
