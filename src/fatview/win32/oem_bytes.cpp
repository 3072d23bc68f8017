// OEM code pages from the system's MultiByteToWideChar.
#include "fatview/oem_bytes.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace fatextents::fatview {
namespace {

// The one character of the BMP that count bytes stand for; U+FFFD for none,
// for more than one, or for a surrogate.
std::uint32_t Convert(unsigned number, const char* in, int count) {
  wchar_t out[2] = {};
  const int units = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, in, count, out, 2);
  const auto unit = static_cast<std::uint32_t>(out[0]);
  return units == 1 && (unit < 0xD800 || unit > 0xDFFF) ? unit : kOemReplacement;
}

}  // namespace

bool DecodeOemBytes(unsigned number, OemBytes* bytes) {
  CPINFO info;
  if (GetCPInfo(number, &info) == 0) {
    return false;
  }
  bool anyLead = false;
  for (std::uint32_t b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    bytes->lead[b] = IsDBCSLeadByteEx(number, static_cast<BYTE>(b)) != FALSE;
    anyLead = anyLead || bytes->lead[b];
    bytes->single[b] = bytes->lead[b] ? kOemReplacement : Convert(number, &in, 1);
  }
  bytes->pairs.clear();
  if (anyLead) {
    bytes->pairs.assign(std::size_t{256} * 256, kOemReplacement);
    for (std::uint32_t lead = 0; lead < 256; ++lead) {
      if (!bytes->lead[lead]) {
        continue;
      }
      for (std::uint32_t trail = 0x40; trail < 0xFF; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        bytes->pairs[lead * 256 + trail] = Convert(number, in, 2);
      }
    }
  }
  return true;
}

}  // namespace fatextents::fatview
