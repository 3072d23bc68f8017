// A GUID as GPT stores it: 16 bytes whose first three fields (4, 2 and 2
// bytes) are little-endian and whose last 8 bytes are in the order written,
// so that the text form "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" begins with
// the bytes A2 A0 D0 EB on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fatextents::tool {

struct Guid {
  std::array<std::uint8_t, 16> bytes{};

  bool operator==(const Guid&) const = default;
  bool IsZero() const;
  // Upper-case text, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7".
  std::string Text() const;
  // The GUID of a text in that form (either case); false, *guid unchanged,
  // for any other text.
  static bool FromText(const std::string& text, Guid* guid);
};

}  // namespace fatextents::tool
