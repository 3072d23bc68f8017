// UTF-8 for the JSON documents, which must be valid UTF-8 whatever the
// volume's names hold, and bytes as hex beside a name that lost some. The
// decoding itself is the FAT view's (fatview/name_folding.h): a byte that is
// not part of valid UTF-8 comes back as U+DC80 to U+DCFF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fatextents::tool {

// The code point NextCodePoint gives for a byte that starts no well-formed
// UTF-8 sequence: kStrayByteBase + the byte, from 0x80 on.
inline constexpr std::uint32_t kStrayByteBase = 0xDC00;

inline bool IsStrayByte(std::uint32_t codePoint) {
  return codePoint >= kStrayByteBase + 0x80 && codePoint <= kStrayByteBase + 0xFF;
}

bool IsValidUtf8(std::string_view text);

// No byte of text is past ASCII (so it is valid UTF-8). Inline, and written
// without early exits, so that a loop over short names compiles to a few
// vector instructions.
inline bool IsAscii(std::string_view text) {
  unsigned char high = 0;
  for (const char ch : text) {
    high |= static_cast<unsigned char>(ch);
  }
  return high < 0x80;
}

// text with U+FFFD in place of each byte that is not part of valid UTF-8
// (an overlong form, a surrogate, a sequence cut short, a stray byte);
// valid text comes back unchanged.
std::string ValidUtf8(std::string_view text);

// The bytes as lower-case hex, two digits a byte: "e9" for 0xE9.
std::string HexBytes(std::string_view bytes);

}  // namespace fatextents::tool
