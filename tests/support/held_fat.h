// A copy of a volume's first FAT held in memory and handed to the FAT view
// as the caller's entries, as a whole-volume walk does: the view's lookups
// then read no FAT sector.
#pragma once

#include <cstdint>
#include <vector>

#include "fatview/byte_source.h"
#include "fatview/fat_lookup.h"
#include "fatview/geometry.h"

namespace fatextents::testing {

class HeldFat final : public fatview::FatEntries {
 public:
  // Reads the entries of clusters 0 .. clusterCount + 1 of the volume of
  // geometry g, or as many as its FAT holds, in slices of 1 MiB, so that a
  // boot sector claiming a huge FAT on a small volume fails at the first
  // slice beyond its end. False, with nothing held, when a read fails.
  bool Load(fatview::ByteSource& source, const fatview::Geometry& g);

  // The entry of a cluster whose entry lies in the copy.
  bool Entry(std::uint32_t cluster, std::uint32_t* value) override;

 private:
  std::vector<std::uint8_t> bytes_;
  const FatFormat* format_ = &kFat16Format;
};

}  // namespace fatextents::testing
