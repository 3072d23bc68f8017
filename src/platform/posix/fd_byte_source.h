// The FAT view's byte source over a POSIX file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fatview/byte_source.h"

namespace fatextents::fatview {

// A ByteSource over a file descriptor the caller owns, read with pread, so
// that several threads may read through one descriptor at once.
class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  int fd_;
};

}  // namespace fatextents::fatview
