// Reads from a volume image in memory.
#include "fatview/byte_source.h"

#include <cstring>

namespace fatextents::fatview {

bool MemoryByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (offset > size_ || length > size_ - offset) {
    return false;
  }
  if (length > 0) {
    std::memcpy(buffer, data_ + offset, length);
  }
  return true;
}

}  // namespace fatextents::fatview
