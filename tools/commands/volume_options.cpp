// Parsing --offset.
#include "commands/volume_options.h"

#include <limits>

namespace fatextents::tool {

// Takes off an optional unit suffix, reads the rest as decimal digits, then scales; *bytes is
// written only on success.
bool ParseByteCount(std::string_view text, std::uint64_t* bytes) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        unit = std::uint64_t{1} << 10;
        break;
      case 'm':
      case 'M':
        unit = std::uint64_t{1} << 20;
        break;
      case 'g':
      case 'G':
        unit = std::uint64_t{1} << 30;
        break;
      case 's':
        unit = 512;
        break;
      default:
        break;
    }
    if (unit != 1) {
      text.remove_suffix(1);
    }
  }
  // Also catches a suffix alone: "K" would otherwise pass as 0.
  if (text.empty()) {
    return false;
  }
  std::uint64_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap: after 1844674407370955161 a
    // digit 5 still fits, a 6 does not.
    if (count > (kMax - digit) / 10) {
      return false;
    }
    count = count * 10 + digit;
  }
  // For G the limit is 17179869183; 17179869184G would be 2^64 and wrap to 0.
  if (count > kMax / unit) {
    return false;
  }
  *bytes = count * unit;
  return true;
}

}  // namespace fatextents::tool
