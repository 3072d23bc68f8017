// What every output says of one file or directory: its names, size, first
// cluster and runs. `runs` holds them in a FileRuns (file_runs.h), `files`
// in its batches; the outputs read them through this view.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

}  // namespace fatextents::tool
