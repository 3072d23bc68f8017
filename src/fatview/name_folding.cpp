// Folding and matching names for the FAT view's path lookups.
#include "fatview/name_folding.h"

#include "ondisk/short_name.h"

namespace fatextents::fatview {
namespace {

// What a code page decodes a byte to that stands for no character.
constexpr std::uint32_t kNoCharacter = 0xFFFD;

bool LongNameMatches(std::string_view name, std::string_view component) {
  std::size_t a = 0;
  std::size_t b = 0;
  while (a < name.size() && b < component.size()) {
    if (FoldUpper(NextCodePoint(name, a)) != FoldUpper(NextCodePoint(component, b))) {
      return false;
    }
  }
  return a == name.size() && b == component.size();
}

// Short names are bytes of an OEM code page that the volume does not name:
// byte for byte, only a to z are folded; other bytes must be equal. A
// component given in the volume's own bytes matches so.
bool ShortNameBytesMatch(std::string_view name, std::string_view component) {
  if (name.size() != component.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (AsciiUpper(static_cast<std::uint8_t>(name[i])) !=
        AsciiUpper(static_cast<std::uint8_t>(component[i]))) {
      return false;
    }
  }
  return true;
}

// Through a code page: the name's bytes as the characters they stand for,
// against the component's UTF-8, both folded as long names are. A byte that
// stands for no character matches nothing typed.
bool ShortNameCharactersMatch(std::string_view name, std::string_view component,
                              const CodePage& page) {
  std::size_t b = 0;
  for (std::size_t at = 0; at < name.size();) {
    const std::uint32_t stored = page.DecodeAt(name, at);
    if (b == component.size() || stored == kNoCharacter ||
        FoldUpper(stored) != FoldUpper(NextCodePoint(component, b))) {
      return false;
    }
  }
  return b == component.size();
}

std::uint32_t FirstCodePoint(std::string_view text) {
  std::size_t at = 0;
  return NextCodePoint(text, at);
}

// The first byte of the short name as DirEntry::shortName holds it ("NAME.EXT",
// the padding dropped, a first byte 0x05 read as 0xE5); -1 when it is empty.
int ShortNameStart(const std::uint8_t* name11) {
  for (std::size_t i = 0; i < 8; ++i) {
    if (name11[i] != ' ') {
      return name11[0] == kDirEntryKanjiE5 ? kDirEntryFree : name11[0];
    }
  }
  for (std::size_t i = 8; i < kDirNameBytes; ++i) {
    if (name11[i] != ' ') {
      return '.';
    }
  }
  return -1;
}

}  // namespace

std::uint32_t FoldUpper(std::uint32_t c) {
  if (c < 0x80) {
    return AsciiUpper(c);
  }
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
    return c - 0x20;
  }
  if (c == 0xFF) {
    return 0x178;
  }
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs upper/lower at even/odd, except for the runs between U+0139 and
    // U+0148 and after U+0178, which pair odd/even; U+0130, U+0131, U+0138,
    // U+0149 and U+017F have no partner in the block.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
      return c;
    }
    const bool oddFirst = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddFirst) {
      return (c & 1u) == 0 ? c - 1 : c;
    }
    if (c == 0x178) {
      return c;
    }
    return (c & 1u) != 0 ? c - 1 : c;
  }
  if (c >= 0x3AC && c <= 0x3CE) {
    // Greek: the accented lower-case letters pair with capitals lower down;
    // final sigma is a small sigma.
    switch (c) {
      case 0x3AC:
        return 0x386;
      case 0x3AD:
      case 0x3AE:
      case 0x3AF:
        return c - 0x25;
      case 0x3C2:
        return 0x3A3;
      case 0x3CC:
        return 0x38C;
      case 0x3CD:
      case 0x3CE:
        return c - 0x3F;
      default:
        return c >= 0x3B1 ? c - 0x20 : c;
    }
  }
  if (c >= 0x430 && c <= 0x44F) {
    return c - 0x20;  // Cyrillic а to я
  }
  if (c >= 0x450 && c <= 0x45F) {
    return c - 0x50;  // Cyrillic ѐ to џ
  }
  return c;
}

char* PutUtf8(char* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  std::uint32_t cp = 0;
  std::uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07u;
    minimum = 0x10000;
  }
  bool good = length != 0 && text.size() - pos >= length;
  for (std::size_t i = 1; good && i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[pos + i]);
    good = (next & 0xC0) == 0x80;
    cp = (cp << 6) | (next & 0x3Fu);
  }
  if (!good || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
    ++pos;
    return 0xDC00u + lead;
  }
  pos += length;
  return cp;
}

bool NameMatches(const DirEntry& entry, const std::string& component, const CodePage* codePage) {
  if (!entry.longName.empty() && LongNameMatches(entry.longName, component)) {
    return true;
  }
  if (ShortNameBytesMatch(entry.shortName, component)) {
    return true;
  }
  return codePage != nullptr && ShortNameCharactersMatch(entry.shortName, component, *codePage);
}

ComponentFilter::ComponentFilter(std::string_view component, const CodePage* codePage)
    : firstByte_(static_cast<std::uint8_t>(component.front())),
      firstFolded_(FoldUpper(FirstCodePoint(component))),
      codePage_(codePage) {}

// The first step of each comparison of NameMatches: where it fails, so does
// the comparison.
bool ComponentFilter::MayMatch(const std::uint8_t* entry, std::uint32_t longNameStart) const {
  if (longNameStart != 0 && FoldUpper(longNameStart) == firstFolded_) {
    return true;
  }
  const int start = ShortNameStart(entry + kDirName);
  if (start < 0) {
    return false;
  }
  const auto byte = static_cast<std::uint8_t>(start);
  if (AsciiUpper(byte) == AsciiUpper(firstByte_)) {
    return true;
  }
  if (codePage_ == nullptr) {
    return false;
  }
  // The first character, of one byte or, in a double-byte page, of two.
  const char first[2] = {static_cast<char>(byte), static_cast<char>(entry[kDirName + 1])};
  std::size_t at = 0;
  const std::uint32_t stored = codePage_->DecodeAt(std::string_view(first, 2), at);
  return stored != kNoCharacter && FoldUpper(stored) == firstFolded_;
}

}  // namespace fatextents::fatview
