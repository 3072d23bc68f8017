// Short (8.3) names as DIR_Name stores them: 11 bytes, 8 of base name and 3
// of extension, blank-filled, in an OEM code page that the volume does not
// name. Only a to z and A to Z have a case that holds in every code page.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ondisk/byte_order.h"
#include "ondisk/dir_entry_fields.h"

namespace fatextents {

inline constexpr std::uint32_t AsciiUpper(std::uint32_t c) {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

inline constexpr std::uint32_t AsciiLower(std::uint32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The lengths of a DIR_Name's base name and extension, the blanks that fill
// each removed (blanks inside either stay).
struct ShortNameLengths {
  std::size_t base = 0;
  std::size_t ext = 0;
};

inline ShortNameLengths MeasureShortName(const std::uint8_t* name11) {
  // Each part loaded low byte first into a word whose unused bytes are
  // blanks; its length runs up to the highest byte that is not a blank.
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  const std::uint64_t base = LoadLe64(name11);
  const std::uint64_t ext =
      (kBlanks << 24) | LoadLe16(name11 + 8) | (std::uint64_t{name11[10]} << 16);
  const auto length = [](std::uint64_t part) {
    return static_cast<std::size_t>(64 - std::countl_zero(part ^ kBlanks) + 7) / 8;
  };
  return ShortNameLengths{length(base), length(ext)};
}

// Writes "NAME.EXT", or "NAME" when the extension is blank, to *out: the
// padding removed, every other byte as stored.
inline void FormatShortName(const std::uint8_t* name11, std::string* out) {
  const ShortNameLengths lengths = MeasureShortName(name11);
  // Written in place with copies of fixed sizes, whatever the lengths (a
  // name put together in a buffer and copied over would be read back before
  // its bytes were all stored, and wait for them), then cut to its length.
  constexpr std::size_t kRoom = 12;  // within every string's own buffer
  out->resize(kRoom);
  char* text = out->data();
  std::memcpy(text, name11, 8);
  text[lengths.base] = '.';
  std::memcpy(text + lengths.base + 1, name11 + 8, 3);
  out->resize(lengths.ext > 0 ? lengths.base + 1 + lengths.ext : lengths.base);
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
