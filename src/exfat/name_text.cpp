// UTF-16 to UTF-8 and back, for names.
#include "exfat/name_text.h"

namespace fatextents::exfat {
namespace {

// Converts names between UTF-16 units and UTF-8, one code point at a time. Both public functions
// clear their output, walk the input by index and append through PutUtf8 or PutUnits. Input that
// cannot be converted becomes U+FFFD and turns the result false, but the walk goes on, so the
// output covers the whole input either way.
constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsHigh(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLow(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Picks the length by the size of cp: U+20AC falls in the three-byte range and gives E2 82 AC. It
// checks nothing, so callers must pass no surrogate and nothing above 0x10FFFF.
void PutUtf8(std::uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void PutUnits(std::uint32_t cp, std::vector<std::uint16_t>* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<std::uint16_t>(cp));
  } else {
    // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, which splits into D83D and
    // DE00.
    cp -= 0x10000;
    out->push_back(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
    out->push_back(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

}  // namespace

bool UnitsToUtf8(std::span<const std::uint16_t> units, std::string* out) {
  out->clear();
  // Most names are ASCII: a byte a unit, written at once.
  std::uint32_t all = 0;
  for (const std::uint16_t unit : units) {
    all |= unit;
  }
  // The OR of the units is below 0x80 only if each unit is. Empty input also ends here, with an
  // empty string and true.
  if (all < 0x80) {
    out->resize(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      (*out)[i] = static_cast<char>(units[i]);
    }
    return true;
  }
  bool whole = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = units[i];
    // The bound is tested before the next unit is read; a high surrogate at the very end falls
    // through to the replacement.
    if (IsHigh(unit) && i + 1 < units.size() && IsLow(units[i + 1])) {
      PutUtf8(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u), out);
      ++i;
    } else if (IsHigh(unit) || IsLow(unit)) {
      PutUtf8(kReplacement, out);
      whole = false;
    } else {
      PutUtf8(unit, out);
    }
  }
  return whole;
}

bool Utf8ToUnits(std::string_view text, std::vector<std::uint16_t>* out) {
  out->clear();
  bool whole = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      cp = lead & 0x1Fu;
      min = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      cp = lead & 0x0Fu;
      min = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
      cp = lead & 0x07u;
      min = 0x10000;
    }
    // A lead byte that fits no range above leaves length 0. The size test keeps the loop below
    // from reading past the text.
    bool ok = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    // The minimum refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp < 0xE000);
    if (!ok) {
      PutUnits(kReplacement, out);
      whole = false;
      // Steps over one byte, not the expected length, so good text after a broken lead survives:
      // E2 41 gives U+FFFD, then A.
      ++i;
      continue;
    }
    PutUnits(cp, out);
    i += length;
  }
  return whole;
}

}  // namespace fatextents::exfat
