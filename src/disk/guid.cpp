// GUIDs between their on-disk bytes and their text.
#include "disk/guid.h"

#include <cstddef>

namespace fatextents::tool {
namespace {

// The byte of the GUID that each pair of hex digits of the text stands for,
// in the order of the text: the first three fields are stored byte-reversed.
constexpr std::array<std::size_t, 16> kTextOrder = {3, 2, 1,  0,  5,  4,  7,  6,
                                                    8, 9, 10, 11, 12, 13, 14, 15};

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool DashFollows(std::size_t pair) { return pair == 3 || pair == 5 || pair == 7 || pair == 9; }

}  // namespace

bool Guid::IsZero() const {
  for (const std::uint8_t b : bytes) {
    if (b != 0) {
      return false;
    }
  }
  return true;
}

std::string Guid::Text() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t pair = 0; pair < kTextOrder.size(); ++pair) {
    const std::uint8_t b = bytes[kTextOrder[pair]];
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
    if (DashFollows(pair)) {
      text += '-';
    }
  }
  return text;
}

bool Guid::FromText(const std::string& text, Guid* guid) {
  if (text.size() != 36) {
    return false;
  }
  Guid parsed;
  std::size_t at = 0;
  for (std::size_t pair = 0; pair < kTextOrder.size(); ++pair) {
    const int high = HexValue(text[at]);
    const int low = HexValue(text[at + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    parsed.bytes[kTextOrder[pair]] = static_cast<std::uint8_t>((high << 4) | low);
    at += 2;
    if (DashFollows(pair)) {
      if (text[at] != '-') {
        return false;
      }
      ++at;
    }
  }
  *guid = parsed;
  return true;
}

}  // namespace fatextents::tool
