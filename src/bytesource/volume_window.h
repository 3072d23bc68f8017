// The part of a file or device that holds a volume: a partition inside a
// disk image, or the whole file.
#pragma once

#include <algorithm>
#include <cstdint>

namespace fatextents {

struct VolumeWindow {
  std::uint64_t offset = 0;  // the file offset of the volume's byte 0
  std::uint64_t length = 0;  // bytes of the volume; 0: up to the end of the file

  // Of count bytes at a position of the volume, how many lie inside the
  // window: past its end the volume ends, as a device does.
  std::uint64_t Clamp(std::uint64_t position, std::uint64_t count) const {
    if (length == 0) {
      return count;
    }
    return position >= length ? 0 : std::min(count, length - position);
  }

  // The file offset of a position of the volume in *fileOffset; false when
  // it lies beyond the largest file offset (2^63 - 1).
  bool FileOffset(std::uint64_t position, std::uint64_t* fileOffset) const {
    constexpr std::uint64_t kMaxFileOffset = INT64_MAX;
    if (offset > kMaxFileOffset || position > kMaxFileOffset - offset) {
      return false;
    }
    *fileOffset = offset + position;
    return true;
  }
};

}  // namespace fatextents
