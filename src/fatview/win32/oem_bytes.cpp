// OEM code pages from the system's MultiByteToWideChar.
#include "fatview/oem_bytes.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace fatextents::fatview {

bool DecodeOemBytes(unsigned number, std::array<std::uint32_t, 256>* codePoints) {
  CPINFO info;
  if (GetCPInfo(number, &info) == 0) {
    return false;
  }
  for (std::uint32_t b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    wchar_t out[2] = {};
    // One UTF-16 unit that is no surrogate: the byte stands for one
    // character of the BMP. A lead byte of a double-byte page gives none.
    const int units = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
    const auto unit = static_cast<std::uint32_t>(out[0]);
    (*codePoints)[b] = units == 1 && (unit < 0xD800 || unit > 0xDFFF) ? unit : kOemReplacement;
  }
  return true;
}

}  // namespace fatextents::fatview
