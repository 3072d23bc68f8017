// The short (8.3) form of a host path, resolved on a volume through the FAT
// view: what a system with a FAT driver answers for GetShortPathNameA, for
// platforms that have none.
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
//   stored). A component typed as the characters of a non-ASCII 8.3 name
//   ("RÉSUMÉ.TXT" in UTF-8) finds it through the code page it is given.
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
#include "fatview/short_path.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_codes.h"
#include "fatview/name_folding.h"
#include "fatview/volume.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/double_byte.h"

namespace fatextents::fatview {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HoldsInvalidCharacter(std::string_view component) {
  for (const char c : component) {
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '|':
      case '?':
      case '*':
        return true;
      default:
        if (static_cast<std::uint8_t>(c) < 0x20) {
          return true;
        }
    }
  }
  return false;
}

// A damaged entry's short name may hold bytes that no path can: a NUL or
// another control character (the answer would end early or name something
// else), a separator (it would split into two components), or nothing at
// all (it would name the directory). Such a name cannot be given back.
// In a double-byte code page a trail byte may be '\\' or '|': part of its
// character, not a separator or a bad character of its own, and the
// library's walk steps over it as well.
bool CanStandInPath(std::string_view shortName, const CodePage* codePage) {
  if (shortName.empty()) {
    return false;
  }
  const auto isLead = [codePage](std::uint8_t byte) {
    return codePage != nullptr && codePage->IsLeadByte(byte);
  };
  for (std::size_t at = 0, bytes = 1; at < shortName.size(); at += bytes) {
    bytes = ondisk::CharacterBytes(shortName, at, isLead);
    const char byte = shortName[at];
    if (bytes == 1 &&
        (byte == '\\' || byte == '/' || HoldsInvalidCharacter(shortName.substr(at, 1)))) {
      return false;
    }
  }
  return true;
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

// The short entries a listing passes on, as candidates of a lookup by 8.3
// name take them (neither free nor the volume label): which names came
// before the one found. Only those the component's filter lets through are
// recorded, which holds every entry of the found one's name unless that name
// starts otherwise than the component (RecordsEveryEntryNamed).
class NamesSeen final : public EntryFilter {
 public:
  // The names go into a buffer of the thread's, kept from one lookup to the
  // next: a lookup allocates nothing for them once the thread has made one.
  explicit NamesSeen(const EntryFilter& inner) : inner_(inner), names_(Kept()) { names_.clear(); }

  bool MayMatch(const std::uint8_t* entry, std::uint32_t longNameStart) const override {
    const bool may = inner_.MayMatch(entry, longNameStart);
    if (may && (entry[kDirAttr] & kAttrVolumeId) == 0) {
      names_.append(reinterpret_cast<const char*>(entry + kDirName), kDirNameBytes);
    }
    return may;
  }

  // Whether every entry of this DIR_Name (as DirEntry keeps it) was recorded:
  // the component's filter passes any entry by its 8.3 name alone, whatever
  // its long name, when it passes one of that name without a long name.
  bool RecordsEveryEntryNamed(const std::uint8_t* name11) const {
    std::uint8_t entry[kDirEntryBytes] = {};
    std::memcpy(entry + kDirName, name11, kDirNameBytes);
    if (entry[kDirName] == kDirEntryFree) {
      entry[kDirName] = kDirEntryKanjiE5;
    }
    return inner_.MayMatch(entry, 0);
  }

  // Whether an entry before the last one seen holds this DIR_Name (as
  // DirEntry keeps it, a first byte 0x05 read as 0xE5).
  bool SeenBefore(const std::uint8_t* name11) const {
    std::string stored(reinterpret_cast<const char*>(name11), kDirNameBytes);
    if (static_cast<std::uint8_t>(stored[0]) == kDirEntryFree) {
      stored[0] = static_cast<char>(kDirEntryKanjiE5);
    }
    for (std::size_t at = 0; at + std::size_t{2} * kDirNameBytes <= names_.size();
         at += kDirNameBytes) {
      if (names_.compare(at, kDirNameBytes, stored) == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  static std::string& Kept() {
    thread_local std::string kept;
    return kept;
  }

  const EntryFilter& inner_;
  std::string& names_;  // kDirNameBytes each, in listing order
};

// Whether the first live entry of the directory named as found (8.3 name)
// is another entry, with another first cluster: a lookup by that name would
// answer with its clusters. A listing that fails tells nothing more.
bool ShadowedInDirectory(Volume& volume, std::uint32_t directory, const DirEntry& found) {
  bool shadowed = false;
  volume.ListDirectory(
      directory,
      [&](const DirEntry& entry) {
        if (entry.IsDotEntry() || entry.IsVolumeLabel() ||
            std::memcmp(entry.name, found.name, kDirNameBytes) != 0) {
          return true;
        }
        shadowed = entry.firstCluster != found.firstCluster;
        return false;
      },
      nullptr);
  return shadowed;
}

std::uint32_t ErrorOfListing(Failure failure) {
  return failure == Failure::kRead ? kErrorReadFault : kErrorFileCorrupt;
}

}  // namespace

std::uint32_t ShortPathOnVolume(ByteSource& source, const char* longPath, char* shortPath,
                                std::uint32_t size, std::uint32_t* lastError,
                                const CodePage* codePage) {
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
    bool shadowed = false;
    const ComponentFilter componentFilter(component, codePage);
    const NamesSeen filter(componentFilter);
    ListingOptions options;
    options.filter = &filter;
    const bool listed = volume.ListDirectory(
        directory,
        [&](const DirEntry& entry) {
          if (entry.IsDotEntry() || entry.IsVolumeLabel()) {
            return true;
          }
          if (!NameMatches(entry, component, codePage)) {
            return true;
          }
          found = entry;
          matched = true;
          shadowed = filter.SeenBefore(entry.name);
          return false;
        },
        nullptr, options);
    if (listed && matched && !shadowed && !filter.RecordsEveryEntryNamed(found.name)) {
      // A long name whose 8.3 name starts otherwise ("+1.TXT", "_1~1.TXT"):
      // the directory is listed again for an earlier entry of that 8.3 name
      // with other clusters.
      shadowed = ShadowedInDirectory(volume, directory, found);
    }
    if (!listed) {
      *lastError = ErrorOfListing(volume.lastFailure());
      return 0;
    }
    if (!matched) {
      *lastError = last ? kErrorFileNotFound : kErrorPathNotFound;
      return 0;
    }
    if (shadowed) {
      // An earlier entry of the directory holds the same 8.3 name: a lookup
      // by that name, as the library makes it, would find the other one.
      *lastError = kErrorFileCorrupt;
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
    if (!CanStandInPath(found.shortName, codePage)) {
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
