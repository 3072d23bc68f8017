// Following an 8.3 path down from the root.
#include "walk/short_path_entry.h"

#include "ondisk/double_byte.h"
#include "text/escape.h"
#include "walk/entry_names.h"

namespace fatextents::tool {

bool FindShortPathEntry(fatview::Volume& volume, std::string_view shortPath,
                        const fatview::CodePage& page, ShortPathEntry* entry) {
  const fatview::Geometry& layout = volume.geometry();
  *entry = ShortPathEntry();
  entry->directory = true;
  entry->firstCluster = layout.FatBits() == 32 ? layout.rootCluster : 0;
  if (shortPath.size() >= 2 && shortPath[1] == ':') {
    shortPath.remove_prefix(2);
  }
  std::uint32_t directory = 0;  // the root, on FAT32 too
  bool atRoot = true;
  while (!shortPath.empty()) {
    if (shortPath.front() == '\\') {
      shortPath.remove_prefix(1);
      continue;
    }
    // In a double-byte page a trail byte may be a backslash.
    std::size_t end = 0;
    while (end < shortPath.size() && shortPath[end] != '\\') {
      end += ondisk::CharacterBytes(shortPath, end,
                                    [&page](std::uint8_t byte) { return page.IsLeadByte(byte); });
    }
    const std::string_view component = shortPath.substr(0, end);
    shortPath.remove_prefix(end);
    if (!atRoot && (!entry->directory || entry->firstCluster == 0)) {
      return false;  // a file on the way, or a directory without clusters
    }
    bool found = false;
    // A listing that fails after the entry was found is no matter here; one
    // that fails before leaves it not found.
    std::string error;
    volume.ListDirectory(
        directory,
        [&](const fatview::DirEntry& e) {
          if (e.IsVolumeLabel() || e.IsDotEntry() || e.shortName != component) {
            return true;
          }
          std::string name;
          entry->rawName.clear();
          AppendEntryName(e, page, &name, &entry->rawName);
          entry->path += '/';
          AppendPlainName(name, &entry->path);
          entry->textPath += '/';
          entry->textPath += TerminalName(name);
          entry->directory = e.IsDirectory();
          entry->size = e.fileSize;
          entry->firstCluster = e.firstCluster;
          found = true;
          return false;
        },
        &error);
    if (!found) {
      return false;
    }
    directory = entry->firstCluster;
    atRoot = false;
  }
  if (atRoot) {
    entry->path.push_back('/');
    entry->textPath.push_back('/');
  }
  return true;
}

}  // namespace fatextents::tool
