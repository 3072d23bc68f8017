// One file or directory as every output prints it: its paths, size, first
// cluster and runs. `runs` keeps the strings in a FileRuns (file_runs.h),
// `files` in its batches (output/ordered_file_writer.h); the views are valid
// as long as those are. The text output reads the text forms, the JSON and
// CSV outputs the plain ones; the raw bytes are shown in hex.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/volume_model.h"

namespace fatextents::tool {

struct FileRecord {
  std::string_view path;      // "/DCIM/Long name.jpg"; any bytes, the outputs make them safe
  std::string_view textPath;  // the same with each name escaped for a terminal (TerminalName)
  // The last name's bytes as the volume stores them when it did not decode
  // whole (entry_names.h), else empty.
  std::string_view rawName;
  std::string_view shortPath;      // "C:\DCIM\LONGNA~1.JPG", decoded through the code page
  std::string_view textShortPath;  // the same with each name escaped for a terminal
  std::string_view rawShortPath;   // its OEM bytes when some did not decode, else empty
  bool directory = false;
  std::uint64_t size = 0;            // DIR_FileSize (exFAT: DataLength); 0 for a directory
  std::uint32_t firstCluster = 0;    // 0 when none
  std::span<const ClusterRun> runs;  // in file order; empty for an empty file
};

}  // namespace fatextents::tool
