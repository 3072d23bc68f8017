// What every output says of one file or directory: its names, size, first
// cluster and runs, and the byte ranges those runs give on the volume. The
// JSON file object (json_output.h) and the text and CSV lists are made from
// it, so that each output cuts the last range and counts the allocation the
// same way.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fatview/geometry.h"
#include "model/volume_model.h"

namespace fatextents::tool {

struct FileFacts {
  std::string_view path;  // "/DIR/Long name.txt"; any bytes, the outputs make them safe
  // The last name's bytes as the volume stores them when it did not decode
  // whole (entry_names.h), else empty.
  std::string_view rawName;
  std::string_view shortPath;     // "C:\DIR\LONGNA~1.TXT", decoded to UTF-8
  std::string_view rawShortPath;  // its OEM bytes when some did not decode, else empty
  bool directory = false;
  std::uint32_t size = 0;               // DIR_FileSize; 0 for a directory
  std::uint32_t firstCluster = 0;       // 0 when none
  std::span<const ClusterRun> extents;  // the runs in file order; empty for an empty file
};

// A range of bytes of VOLUME as given (the volume's offset in it added).
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRange& other) const = default;
};

// The bytes of VOLUME that hold file's data, one range per run. A file's
// ranges end where its size does: the last range that holds data is cut to
// the size, and runs past it (a chain longer than the size needs) give no
// range. A directory has no size: every cluster of its runs is data. A run
// that starts on no data cluster gives no range. volumeOffset is where the
// volume lies in VOLUME.
std::vector<ByteRange> FileByteRanges(const FileFacts& file, const fatview::Geometry& layout,
                                      std::uint64_t volumeOffset);

// The bytes of every cluster of the runs: 0 for an empty file.
std::uint64_t AllocatedBytes(const FileFacts& file, const fatview::Geometry& layout);

}  // namespace fatextents::tool
