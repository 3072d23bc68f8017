// Byte ranges of a file's runs.
#include "output/file_facts.h"

namespace fatextents::tool {

std::vector<ByteRange> FileByteRanges(const FileRecord& file, const fatview::Geometry& layout,
                                      std::uint64_t volumeOffset) {
  std::vector<ByteRange> ranges;
  ByteRangeCutter cutter(RangeLayout::Of(layout, volumeOffset), file.directory, file.size);
  ByteRange range;
  // The cutter carries the bytes left of the size from run to run, so runs must be passed in file
  // order; those holding no data add no range.
  for (const ClusterRun& run : file.runs) {
    if (cutter.Next(run, &range)) {
      ranges.push_back(range);
    }
  }
  return ranges;
}

}  // namespace fatextents::tool
