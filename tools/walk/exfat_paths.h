// A path looked up on an exFAT volume as an exFAT driver looks it up: each
// name compared with the entries' names without regard to case, as the
// volume's up-case table defines case (unit for unit, once both are
// up-cased), the path's form as the command takes it on FAT ("/DCIM/x.jpg",
// "C:\DCIM\x.jpg", either separator, "." and ".." as a system reads them,
// trailing dots and spaces dropped).
#pragma once

#include <string>
#include <string_view>

#include "exfat/volume.h"

namespace fatextents::tool {

struct ExFatPathEntry {
  std::string path;     // "/DCIM/Long name.jpg": the names as the entries hold them
  std::string rawName;  // the last name's UTF-16LE bytes when it did not decode whole
  bool root = false;    // the path names the root (entry is then empty)
  exfat::FileEntry entry;
};

// Looks path up from the root, listing each directory on the way until its
// name is found (at most 256 MiB of entries each). False, with *error in
// the words the FAT lookup uses, when a name is missing, a name on the way
// is a file, the path holds a character no exFAT name may hold, or a
// directory on the way cannot be read.
bool FindExFatPath(exfat::Volume& volume, std::string_view path, ExFatPathEntry* found,
                   std::string* error);

}  // namespace fatextents::tool
