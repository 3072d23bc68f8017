// The entry that a resolved 8.3 path names, for `runs`: what the library's
// answer lacks (whether it is a directory, its size) and the path as the
// volume spells it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fatview/code_page.h"
#include "fatview/volume.h"

namespace fatextents::tool {

struct ShortPathEntry {
  std::string path;      // "/DCIM/Long name.jpg": each entry's name as the walk names it
  std::string textPath;  // path as the text output shows it: each name escaped (TerminalName)
  std::string rawName;   // the last name's bytes as stored when it did not decode whole
  bool directory = false;
  std::uint32_t size = 0;
  std::uint32_t firstCluster = 0;
};

// Follows shortPath ("C:\DCIM\LONGNA~1.JPG", the OEM bytes of the entries
// as they are, as the short-path lookup answers) from the root of volume,
// each component matched byte for byte with an entry's 8.3 name, and fills
// *entry: names decoded as the whole-volume walk decodes them (long names,
// else the 8.3 name through page with DIR_NTRes's case). "C:\" is the root:
// "/", a directory, first cluster the FAT32 root's (0 on FAT16). False when
// a directory cannot be listed or a component is not in it.
bool FindShortPathEntry(fatview::Volume& volume, std::string_view shortPath,
                        const fatview::CodePage& page, ShortPathEntry* entry);

}  // namespace fatextents::tool
