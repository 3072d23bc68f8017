// The on-disk format of FAT volumes, as data and pure functions that do no
// I/O: field offsets named after the on-disk fields, entry decoding, marks,
// the chain guard and 8.3 names. Every reader of a volume shares it (the
// library, the FAT view, the command), each with its own rules on top.
//
// This file: little-endian loads of on-disk integers from byte buffers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace fatextents {

inline std::uint16_t LoadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  std::uint32_t value = 0;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    value = ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) |
            (value >> 24);
  }
  return value;
}

inline std::uint64_t LoadLe64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) {
      swapped = (swapped << 8) | ((value >> (8 * i)) & 0xFFu);
    }
    value = swapped;
  }
  return value;
}

}  // namespace fatextents
