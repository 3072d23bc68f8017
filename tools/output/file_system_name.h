// The name every output gives the volume's file system: "FAT12", "FAT16",
// "FAT32" (by cluster count, as the layout holds it) or "exFAT".
#pragma once

#include <string>

#include "fatview/geometry.h"

namespace fatextents::tool {

inline std::string FileSystemName(const fatview::Geometry& layout, bool exFat) {
  return exFat ? std::string("exFAT") : "FAT" + std::to_string(layout.FatBits());
}

}  // namespace fatextents::tool
