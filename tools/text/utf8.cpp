// Valid UTF-8 and hex.
#include "text/utf8.h"

#include "fatview/name_folding.h"

namespace fatextents::tool {

// Checks and repairs UTF-8 by stepping through text with the FAT view's decoder, which advances at
// and marks bytes outside valid sequences as stray, and writes bytes as hex.
bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (IsStrayByte(fatview::NextCodePoint(text, at))) {
      return false;
    }
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (IsStrayByte(fatview::NextCodePoint(text, at))) {
      // One mark per stray byte: two in a row give two marks, six bytes.
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  return out;
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // A negative char would index outside kDigits.
    const auto byte = static_cast<std::uint8_t>(ch);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace fatextents::tool
