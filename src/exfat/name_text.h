// exFAT names and labels, stored as UTF-16 units, as UTF-8 text, and UTF-8
// text as units to look a name up by.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fatextents::exfat {

// The units as UTF-8. A surrogate without its partner, which no UTF-8 can
// hold, becomes U+FFFD; the return is then false, and the caller keeps the
// units for the name's exact form.
bool UnitsToUtf8(std::span<const std::uint16_t> units, std::string* out);

// UTF-8 text as UTF-16 units. False when the text is not well-formed UTF-8
// (each byte that starts no well-formed sequence becomes U+FFFD).
bool Utf8ToUnits(std::string_view text, std::vector<std::uint16_t>* out);

// A unit that a File Name entry may not hold: a control code (0x0000-0x001F)
// or one of " * / : < > ? \ |.
// Inline: every unit of every name is checked.
inline bool IsForbiddenNameUnit(std::uint16_t unit) {
  constexpr std::uint64_t kLow = 0xFFFFFFFFu | (std::uint64_t{1} << '"') |
                                 (std::uint64_t{1} << '*') | (std::uint64_t{1} << '/') |
                                 (std::uint64_t{1} << ':') | (std::uint64_t{1} << '<') |
                                 (std::uint64_t{1} << '>') | (std::uint64_t{1} << '?');
  constexpr std::uint64_t kHigh =
      (std::uint64_t{1} << ('\\' - 64)) | (std::uint64_t{1} << ('|' - 64));
  if (unit < 64) {
    return ((kLow >> unit) & 1u) != 0;
  }
  return unit < 128 && ((kHigh >> (unit - 64)) & 1u) != 0;
}

}  // namespace fatextents::exfat
