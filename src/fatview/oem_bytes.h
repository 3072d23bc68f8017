// The system's own table of an OEM code page: what each of its bytes, and in
// a double-byte page each lead byte with its trail byte, stands for. Each
// platform asks its converter (fatview/<platform>/oem_bytes.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fatextents::fatview {

inline constexpr std::uint32_t kOemReplacement = 0xFFFD;

struct OemBytes {
  // The one code point that byte b converts to alone, U+FFFD where it
  // converts to none or to more than one (a lead byte among them).
  std::array<std::uint32_t, 256> single{};
  // The bytes that start a two-byte character; none on a single-byte page.
  std::array<bool, 256> lead{};
  // Of a double-byte page: the code point of each lead byte and trail byte,
  // at lead * 256 + trail (U+FFFD where the pair stands for none); empty on a
  // single-byte page.
  std::vector<std::uint32_t> pairs;
};

// The table of the page of that number. False when the system cannot
// convert that page.
bool DecodeOemBytes(unsigned number, OemBytes* bytes);

}  // namespace fatextents::fatview
