// The short (8.3) form of a host path, resolved on a volume through the
// read-only view: what a system with a FAT driver answers for
// GetShortPathNameA, for platforms that have none.
//
// What the answer mirrors, and where it stops:
// - The path is a full one: a drive letter, a colon, then separators and
//   components. Backslashes and forward slashes both separate, and a run of
//   them counts as one. The drive is copied as given; it is not compared with
//   the volume. "C:" alone gives "C:", "C:\" gives "C:\".
// - Components are normalised as the system does before it looks anything
//   up: trailing dots and spaces are dropped, "." is dropped and ".." drops
//   the component before it (never above the root). A trailing separator
//   after a directory is kept in the answer.
// - Each component becomes the 8.3 name its directory entry holds
//   ("LONGFI~1.TXT", padding removed, bytes in the volume's OEM code page as
//   stored).
// - Failures, as last errors: 123 (invalid name) for a path that does not
//   start with a drive letter and a colon, a drive-relative path ("C:x"), or a
//   component holding a character no FAT name may hold (< > : " | ? * or a
//   control character); 2 (file not found) when the last component is
//   missing; 3 (path not found) when an earlier component is missing or is not
//   a directory, or a separator follows a file; 21 (not ready) when the boot
//   sector cannot be read or holds no FAT BPB; 30 (read fault) when a
//   directory or FAT sector cannot be read; 1392 (file corrupt) when a
//   directory chain is broken or runs in a circle, or when the short name of
//   an entry on the way holds what no path can (a control character, a
//   separator, nothing); 87 for a null path.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/fat_view.h"

namespace fatextents::fatview {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::uint32_t AsciiUpper(std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Upper case of a code point for long-name comparison: ASCII, Latin-1 and
// Latin Extended-A by their simple one-to-one mappings; every other code
// point is compared as it is (Greek, Cyrillic and the rest are not folded).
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
  return c;
}

// The next code point of UTF-8 text. A byte that does not start a
// well-formed sequence stands for itself as U+DC80..U+DCFF, a value no
// decoded long name holds (lone surrogates decode to U+FFFD), so bad input
// never matches by accident.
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

// Short names are bytes of an OEM code page that the volume does not name,
// so only a to z are folded; other bytes must be equal.
bool ShortNameMatches(std::string_view name, std::string_view component) {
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

bool HoldsInvalidCharacter(std::string_view component) {
  for (const char c : component) {
    if (static_cast<std::uint8_t>(c) < 0x20 || std::strchr("<>:\"|?*", c) != nullptr) {
      return true;
    }
  }
  return false;
}

// A damaged entry's short name may hold bytes that no path can: a NUL or
// another control character (the answer would end early or name something
// else), a separator (it would split into two components), or nothing at
// all (it would name the directory). Such a name cannot be given back.
bool CanStandInPath(std::string_view shortName) {
  return !shortName.empty() && !HoldsInvalidCharacter(shortName) &&
         shortName.find_first_of("\\/") == std::string_view::npos;
}

// Splits and normalises the part after "X:". Returns false for an invalid
// name. *trailing tells that the path ends in a separator after a component.
bool SplitComponents(std::string_view rest, std::vector<std::string_view>* components,
                     bool* trailing) {
  *trailing = false;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && IsSeparator(rest[pos])) {
      ++pos;
    }
    if (pos == rest.size()) {
      *trailing = !components->empty();
      break;
    }
    std::size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) {
      ++end;
    }
    std::string_view component = rest.substr(pos, end - pos);
    pos = end;
    *trailing = false;
    const bool dotDot = component == "..";
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
      component.remove_suffix(1);
    }
    if (dotDot) {
      if (!components->empty()) {
        components->pop_back();
      }
      continue;
    }
    if (component.empty()) {
      continue;  // ".", or dots and spaces only
    }
    if (HoldsInvalidCharacter(component)) {
      return false;
    }
    components->push_back(component);
  }
  return true;
}

std::uint32_t ErrorOfListing(Failure failure) {
  return failure == Failure::kRead ? kErrorReadFault : kErrorFileCorrupt;
}

}  // namespace

bool NameMatches(const DirEntry& entry, const std::string& component) {
  if (!entry.longName.empty() && LongNameMatches(entry.longName, component)) {
    return true;
  }
  return ShortNameMatches(entry.shortName, component);
}

std::uint32_t ShortPathOnVolume(ByteSource& source, const char* longPath, char* shortPath,
                                std::uint32_t size, std::uint32_t* lastError) {
  std::uint32_t ignored = 0;
  if (lastError == nullptr) {
    lastError = &ignored;
  }
  if (longPath == nullptr) {
    *lastError = kErrorInvalidParameter;
    return 0;
  }
  const std::string_view path(longPath);
  if (path.size() < 2 || !IsAsciiLetter(path[0]) || path[1] != ':' ||
      (path.size() > 2 && !IsSeparator(path[2]))) {
    *lastError = kErrorInvalidName;
    return 0;
  }
  std::vector<std::string_view> components;
  bool trailing = false;
  if (!SplitComponents(path.substr(2), &components, &trailing)) {
    *lastError = kErrorInvalidName;
    return 0;
  }

  Volume volume;
  if (!volume.Open(source, nullptr)) {
    *lastError = kErrorNotReady;
    return 0;
  }
  std::string answer(path.substr(0, 2));
  if (path.size() > 2) {
    answer.push_back('\\');
  }
  std::uint32_t directory = 0;  // the root
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string component(components[i]);
    const bool last = i + 1 == components.size();
    DirEntry found;
    bool matched = false;
    const bool listed = volume.ListDirectory(
        directory,
        [&](const DirEntry& entry) {
          if (entry.IsDotEntry() || (entry.IsVolumeLabel() && !entry.IsDirectory())) {
            return true;
          }
          if (!NameMatches(entry, component)) {
            return true;
          }
          found = entry;
          matched = true;
          return false;
        },
        nullptr);
    if (!listed) {
      *lastError = ErrorOfListing(volume.lastFailure());
      return 0;
    }
    if (!matched) {
      *lastError = last ? kErrorFileNotFound : kErrorPathNotFound;
      return 0;
    }
    if ((!last || trailing) && !found.IsDirectory()) {
      *lastError = kErrorPathNotFound;
      return 0;
    }
    if (!last && found.firstCluster == 0) {
      // Only ".." entries may name the root by cluster 0.
      *lastError = kErrorFileCorrupt;
      return 0;
    }
    if (!CanStandInPath(found.shortName)) {
      *lastError = kErrorFileCorrupt;
      return 0;
    }
    if (i > 0) {
      answer.push_back('\\');
    }
    answer += found.shortName;
    directory = found.firstCluster;
  }
  if (trailing) {
    answer.push_back('\\');
  }

  const auto length = static_cast<std::uint32_t>(answer.size());
  if (shortPath == nullptr || length >= size) {
    return length + 1;
  }
  std::memcpy(shortPath, answer.c_str(), answer.size() + 1);
  return length;
}

}  // namespace fatextents::fatview
