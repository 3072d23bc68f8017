// Decoding entry names for the model.
#include "walk/entry_names.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "fatview/name_folding.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/short_name.h"

namespace fatextents::tool {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// The lower case of a character from an OEM page (Latin, Greek, Cyrillic
// letters), by the C library's Unicode tables; unchanged where the system
// has no UTF-8 locale to look them up in.
std::uint32_t LowerCase(std::uint32_t codePoint) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) {
    return codePoint;
  }
  return static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(codePoint), utf8));
}

}  // namespace

bool AppendEntryName(const fatview::DirEntry& entry, const fatview::CodePage& page,
                     std::string* names, std::string* raw) {
  if (!entry.longName.empty()) {
    names->append(entry.longName);
    if (entry.lossyLongNameUnits.empty()) {
      return true;
    }
    raw->clear();
    for (const std::uint16_t unit : entry.lossyLongNameUnits) {
      *raw += static_cast<char>(unit & 0xFF);
      *raw += static_cast<char>(unit >> 8);
    }
    return false;
  }
  // DIR_NTRes's lower-case flags, one for the base name and one for the
  // extension, apply to every letter once the bytes are characters, as a
  // system shows such a name ("crème.txt" for CRÈME.TXT with both flags).
  const auto [baseLength, extLength] = MeasureShortName(entry.name);
  // Nearly every 8.3 name is ASCII: put together from DIR_Name here, cased
  // as it goes, and appended once.
  const bool lowerBase = (entry.ntCaseFlags & kNTResLowerBase) != 0;
  const bool lowerExt = (entry.ntCaseFlags & kNTResLowerExt) != 0;
  char text[kDirNameBytes + 1];
  std::size_t length = 0;
  std::uint8_t high = 0;  // the bytes ORed together: bit 7 set for a byte past ASCII
  for (std::size_t i = 0; i < baseLength; ++i) {
    const std::uint8_t byte = entry.name[i];
    high |= byte;
    text[length++] = static_cast<char>(lowerBase ? AsciiLower(byte) : byte);
  }
  if (extLength > 0) {
    text[length++] = '.';
    for (std::size_t i = 8; i < 8 + extLength; ++i) {
      const std::uint8_t byte = entry.name[i];
      high |= byte;
      text[length++] = static_cast<char>(lowerExt ? AsciiLower(byte) : byte);
    }
  }
  if (high < 0x80) {
    names->append(text, length);
    return true;
  }
  const std::string_view shortName = entry.shortName;
  bool whole = AppendOemText(shortName.substr(0, baseLength), page, names,
                             (entry.ntCaseFlags & kNTResLowerBase) != 0);
  if (shortName.size() > baseLength) {
    *names += '.';
    whole = AppendOemText(shortName.substr(baseLength + 1), page, names,
                          (entry.ntCaseFlags & kNTResLowerExt) != 0) &&
            whole;
  }
  if (!whole) {
    *raw = entry.shortName;
  }
  return whole;
}

bool AppendOemText(std::string_view oem, const fatview::CodePage& page, std::string* out,
                   bool lowerCase) {
  // Nearly every 8.3 name is ASCII: appended whole, then lowered in place.
  bool ascii = true;
  for (const char ch : oem) {
    ascii = ascii && static_cast<std::uint8_t>(ch) < 0x80;
  }
  if (ascii) {
    const std::size_t from = out->size();
    out->append(oem);
    if (lowerCase) {
      for (std::size_t i = from; i < out->size(); ++i) {
        (*out)[i] = static_cast<char>(AsciiLower(static_cast<std::uint8_t>((*out)[i])));
      }
    }
    return true;
  }
  bool whole = true;
  for (std::size_t at = 0; at < oem.size();) {
    const char ch = oem[at];
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte < 0x80) {
      // ASCII in every OEM page, where a byte below 0x80 stands alone.
      *out += lowerCase ? static_cast<char>(AsciiLower(byte)) : ch;
      ++at;
      continue;
    }
    // One character: a byte, or a lead byte and its trail byte, which may
    // lie below 0x80 and is no letter to lower.
    std::uint32_t codePoint = kReplacement;
    if (page.number() != 0) {
      codePoint = page.DecodeAt(oem, at);
    } else {
      ++at;
    }
    whole = whole && codePoint != kReplacement;
    if (lowerCase) {
      codePoint = LowerCase(codePoint);
    }
    char utf8[4];
    out->append(utf8, fatview::PutUtf8(utf8, codePoint));
  }
  return whole;
}

}  // namespace fatextents::tool
