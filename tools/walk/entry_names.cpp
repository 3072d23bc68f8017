// Decoding entry names for the model.
#include "walk/entry_names.h"

#include <cstdint>

#include "fatview/name_folding.h"

namespace fatextents::tool {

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
  if (AppendOemText(entry.CaseFlaggedShortName(), page, names)) {
    return true;
  }
  *raw = entry.shortName;
  return false;
}

bool AppendOemText(std::string_view oem, const fatview::CodePage& page, std::string* out) {
  bool whole = true;
  for (const char ch : oem) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte < 0x80) {
      *out += ch;  // ASCII in every OEM page
      continue;
    }
    const std::uint32_t codePoint = page.number() != 0 ? page.Decode(byte) : 0xFFFD;
    whole = whole && codePoint != 0xFFFD;
    char utf8[4];
    out->append(utf8, fatview::PutUtf8(utf8, codePoint));
  }
  return whole;
}

}  // namespace fatextents::tool
