// Characters of a double-byte OEM code page (932, 936, 949, 950) in short
// names: a lead byte and the byte after it are one character, and the trail
// byte may have any value, '\\' and '|' included. Every split or scan of a
// short name steps by these lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fatextents::ondisk {

// The bytes of the character at text[at]: 2 for a lead byte with a byte
// after it, else 1. isLead tells the lead bytes of the code page in force.
template <typename IsLead>
constexpr std::size_t CharacterBytes(std::string_view text, std::size_t at, IsLead isLead) {
  return at + 1 < text.size() && isLead(static_cast<std::uint8_t>(text[at])) ? 2 : 1;
}

// The same for a NUL-terminated text at p, which is not at its end.
template <typename IsLead>
constexpr std::size_t CharacterBytes(const char* p, IsLead isLead) {
  return p[1] != '\0' && isLead(static_cast<std::uint8_t>(p[0])) ? 2 : 1;
}

}  // namespace fatextents::ondisk
