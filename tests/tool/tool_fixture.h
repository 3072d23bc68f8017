// A real volume for the tool's tests, made by mkfs.fat and mtools: long
// names, nested directories, an empty file, and files fragmented the way a
// FAT driver fragments them (small files written, every other one deleted,
// larger files written into the holes).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/mtools_image.h"

namespace fatextents::testing {

struct PopulatedImage {
  std::unique_ptr<MtoolsImage> image;
  std::map<std::string, std::string> contents;  // every file left on the volume
  std::vector<MtoolsEntry> tree;                // as mdir lists it
  std::string error;                            // why it could not be made; empty when it was
};

// fatBits 16 (8 MiB) or 32 (34 MiB), 512-byte clusters.
PopulatedImage MakePopulatedImage(int fatBits);

}  // namespace fatextents::testing
