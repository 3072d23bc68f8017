// The byte ranges a file's runs give on the volume (FileRecord, model/file_record.h). The
// JSON file object (json_output.h) and the text and CSV lists are made from
// it, so that each output cuts the last range and counts the allocation the
// same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fatview/geometry.h"
#include "model/file_record.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// A range of bytes of VOLUME as given (the volume's offset in it added).
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRange& other) const = default;
};

// Where a volume's clusters lie in VOLUME, as the byte ranges need it.
struct RangeLayout {
  std::uint64_t volumeOffset = 0;  // the volume's offset in VOLUME
  std::uint64_t dataOffset = 0;    // cluster 2's offset in the volume
  std::uint32_t clusterBytes = 0;
  std::uint32_t maxCluster = 1;  // the last data cluster

  static RangeLayout Of(const fatview::Geometry& layout, std::uint64_t volumeOffset) {
    return {volumeOffset, layout.ClusterOffset(2), layout.ClusterBytes(), layout.MaxCluster()};
  }
};

// Gives the byte ranges of one file's runs, a run at a time in file order.
// A file's ranges end where its size does: the last range that holds data
// is cut to the size, and a run past it (a chain longer than the size
// needs) holds none. A directory has no size: every cluster of its runs is
// data. A run that starts on no data cluster holds none, and one that runs
// past the last data cluster is cut there.
class ByteRangeCutter {
 public:
  ByteRangeCutter(const RangeLayout& layout, bool directory, std::uint64_t size)
      : layout_(layout), left_(size), cut_(!directory) {}

  // The range of the next run, or false when it holds no data.
  bool Next(const ClusterRun& run, ByteRange* range) {
    if ((cut_ && left_ == 0) || run.start < 2 || run.start > layout_.maxCluster) {
      return false;
    }
    const std::uint64_t inRegion =
        std::min<std::uint64_t>(run.count, std::uint64_t{layout_.maxCluster} - run.start + 1);
    range->offset = layout_.volumeOffset + layout_.dataOffset +
                    std::uint64_t{run.start - 2} * layout_.clusterBytes;
    range->length = inRegion * layout_.clusterBytes;
    if (cut_) {
      range->length = std::min(range->length, left_);
      left_ -= range->length;
    }
    return true;
  }

 private:
  RangeLayout layout_;
  std::uint64_t left_;
  bool cut_;
};

// The bytes of every cluster of the file's runs: 0 for an empty file.
inline std::uint64_t AllocatedBytes(const FileRecord& file, std::uint32_t clusterBytes) {
  return ClusterCount(file) * clusterBytes;
}

inline std::uint64_t AllocatedBytes(const FileRecord& file, const fatview::Geometry& layout) {
  return AllocatedBytes(file, layout.ClusterBytes());
}

}  // namespace fatextents::tool
