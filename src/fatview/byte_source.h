// Where the FAT view reads a volume's bytes from: random access, byte 0
// being the boot sector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fatextents::fatview {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads exactly length bytes at offset. False on an error or a short read.
  virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;
};

// A ByteSource over bytes in memory the caller owns.
class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace fatextents::fatview
