// The system's own table of an OEM code page: what each of its 256 bytes
// stands for. Each platform asks its converter (fatview/<platform>/oem_bytes.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace fatextents::fatview {

inline constexpr std::uint32_t kOemReplacement = 0xFFFD;

// Fills (*codePoints)[b] with the one code point that byte b converts to in
// the page of that number, U+FFFD where it converts to none or to more than
// one. False when the system cannot convert that page.
bool DecodeOemBytes(unsigned number, std::array<std::uint32_t, 256>* codePoints);

}  // namespace fatextents::fatview
