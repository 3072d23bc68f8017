// Looking a path up on an exFAT volume.
#include "walk/exfat_paths.h"

#include <cstdint>
#include <vector>

#include "exfat/name_text.h"

namespace fatextents::tool {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The path's names, "." dropped and ".." taking the name before it away;
// false for a name no exFAT entry can hold.
bool SplitNames(std::string_view path, std::vector<std::vector<std::uint16_t>>* names) {
  // The drive letter is dropped without being compared with anything, and the rest is read from
  // the root, so "C:DCIM" and "C:\DCIM" give the same names.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  std::size_t pos = 0;
  while (pos < path.size()) {
    if (IsSeparator(path[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) {
      ++end;
    }
    std::string_view name = path.substr(pos, end - pos);
    pos = end;
    // Noted before the trimming below, which cuts ".." down to nothing, just as it does ".".
    const bool dotDot = name == "..";
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
      name.remove_suffix(1);
    }
    if (dotDot) {
      // At the root ".." has no name to take away and is ignored: "/a/../../b" leaves only "b".
      // The names taken away are never looked up.
      if (!names->empty()) {
        names->pop_back();
      }
      continue;
    }
    if (name.empty()) {
      continue;
    }
    std::vector<std::uint16_t> units;
    // The limit counts UTF-16 units after the conversion, not the bytes of the path.
    if (!exfat::Utf8ToUnits(name, &units) || units.size() > 255) {
      return false;
    }
    for (const std::uint16_t unit : units) {
      if (exfat::IsForbiddenNameUnit(unit)) {
        return false;
      }
    }
    names->push_back(std::move(units));
  }
  return true;
}

}  // namespace

bool FindExFatPath(exfat::Volume& volume, std::string_view path, ExFatPathEntry* found,
                   std::string* error) {
  std::vector<std::vector<std::uint16_t>> names;
  if (!SplitNames(path, &names)) {
    *error = "not a valid path";
    return false;
  }
  *found = ExFatPathEntry{};
  // With no names left, as for "/", "C:" or "/a/..", the loop below does not run and the entry
  // stays empty.
  found->root = names.empty();
  std::string walked;
  exfat::DirectoryRef dir = volume.Root();
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::vector<std::uint16_t>& name = names[k];
    const std::uint16_t hash = volume.upcase().NameHashOf(name);
    bool met = false;
    exfat::DirectoryNotes notes;
    std::string reason;
    const bool listed = volume.ListDirectory(
        dir,
        [&](const exfat::FileEntry& entry) {
          // The hash first, as a driver does; a set whose stored hash is
          // wrong is still found by its name.
          if (!entry.usable ||
              (entry.nameHash != hash && !entry.problems.Has(exfat::Problem::kBadNameHash))) {
            return true;
          }
          if (!volume.upcase().EqualIgnoringCase(entry.nameUnits, name)) {
            return true;
          }
          found->entry = entry;
          met = true;
          return false;
        },
        &notes, &reason);
    // A match counts whatever the listing returned, since the callback itself stops it; only
    // without one does a failed listing matter.
    if (!met) {
      if (!listed) {
        *error = "a directory on the path cannot be read";
      } else {
        *error =
            k + 1 == names.size() ? "no such file or directory" : "no such directory on the path";
      }
      return false;
    }
    walked += '/';
    // The entry's own spelling is kept: a lookup of "/dcim" gives "/DCIM".
    walked.append(found->entry.name);
    // Only a name with others after it must be a directory; the last may be either.
    if (k + 1 < names.size()) {
      if (!found->entry.IsDirectory()) {
        *error = "no such directory on the path";
        return false;
      }
      dir = exfat::Volume::DirectoryOf(found->entry);
    }
  }
  found->path = found->root ? std::string("/") : std::move(walked);
  // Each unit goes in low byte first: 0x0041 adds the bytes 41 00.
  if (!found->root && found->entry.nameLossy) {
    for (const std::uint16_t unit : found->entry.nameUnits) {
      found->rawName += static_cast<char>(unit & 0xFF);
      found->rawName += static_cast<char>(unit >> 8);
    }
  }
  return true;
}

}  // namespace fatextents::tool
