// Short (8.3) names as DIR_Name stores them: 11 bytes, 8 of base name and 3
// of extension, blank-filled, in an OEM code page that the volume does not
// name. Only a to z and A to Z have a case that holds in every code page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ondisk/dir_entry_fields.h"

namespace fatextents {

inline constexpr std::uint32_t AsciiUpper(std::uint32_t c) {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

inline constexpr std::uint32_t AsciiLower(std::uint32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Writes "NAME.EXT", or "NAME" when the extension is blank, to *out: the
// padding removed, every other byte as stored.
inline void FormatShortName(const std::uint8_t* name11, std::string* out) {
  std::size_t baseLength = 8;
  while (baseLength > 0 && name11[baseLength - 1] == ' ') {
    --baseLength;
  }
  std::size_t extLength = 3;
  while (extLength > 0 && name11[8 + extLength - 1] == ' ') {
    --extLength;
  }
  // Put together here and handed over once.
  std::array<char, 12> text{};
  std::memcpy(text.data(), name11, baseLength);
  std::size_t length = baseLength;
  if (extLength > 0) {
    text[length++] = '.';
    std::memcpy(text.data() + length, name11 + 8, extLength);
    length += extLength;
  }
  out->assign(text.data(), length);
}

// The checksum over an 11-byte DIR_Name that every VFAT long-name entry of
// that short entry repeats in LDIR_Chksum.
inline std::uint8_t ShortNameChecksum(const std::uint8_t* name11) {
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < kDirNameBytes; ++i) {
    sum = static_cast<std::uint8_t>(((sum & 1u) << 7) + (sum >> 1) + name11[i]);
  }
  return sum;
}

}  // namespace fatextents
