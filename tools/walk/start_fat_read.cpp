// The start of a whole-volume walk's FAT read.
#include "walk/start_fat_read.h"

namespace fatextents::tool {

std::string StartFatRead(FatReader& reader, fatview::Volume& view, fatview::ByteSource& source,
                         fatview::Geometry* layout, ClusterArray<std::uint32_t>* fat, bool threaded,
                         ReadTally& tally) {
  reader.Start(
      source, *layout, fat, threaded,
      [&tally](std::uint64_t bytesRead, std::uint64_t bytes) { tally.FatRead(bytesRead, bytes); });
  // Without this, a directory listed before the first FatRead would be reported against a total
  // that lacks the FAT.
  tally.FatSize(reader.Bytes());
  // Takes only the size of *fat, which Start must have set by now; its entries may still be coming
  // in.
  std::string shortfall = CutToFat(fat->size(), layout);
  view.UseFatEntries(&reader);
  return shortfall;
}

}  // namespace fatextents::tool
