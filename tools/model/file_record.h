// One file or directory as every output prints it: its paths, size, first
// cluster and runs. `runs` keeps the strings in a FileRuns (file_runs.h),
// `files` in its batches (output/ordered_file_writer.h); the views are valid
// as long as those are. The text output reads the text forms, the JSON and
// CSV outputs the plain ones; the raw bytes are shown in hex.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/run_blocks.h"
#include "model/volume_model.h"
#include "ondisk/entry_stamps.h"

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
  // Set instead of runs (then empty) when the file has too many to hold:
  // they are given a block at a time (ForEachRunBlock).
  const RunBlocks* longRuns = nullptr;
  // The entry's attributes and times (`files`); nullptr where there is no
  // entry (the FAT32 root) or the output shows none (`runs`).
  const EntryStamps* stamps = nullptr;
  // A free (deleted) entry (`files --deleted`): runs is empty, and
  // contiguous holds the clusters a contiguous allocation of its size from
  // its first cluster would take, in runs free now and in use now by turns,
  // the first one free when contiguousFree, and contiguousLeft clusters
  // past them not listed (ContiguousClusters::kMaxRuns).
  bool deleted = false;
  bool contiguousFree = false;
  std::uint32_t contiguousLeft = 0;
  std::span<const ClusterRun> contiguous = {};
};

// The file's runs (its fragments), and the clusters they hold.
inline std::uint64_t RunCount(const FileRecord& file) {
  return file.longRuns != nullptr ? file.longRuns->RunCount() : file.runs.size();
}
inline std::uint64_t ClusterCount(const FileRecord& file) {
  if (file.longRuns != nullptr) {
    return file.longRuns->ClusterCount();
  }
  std::uint64_t clusters = 0;
  for (const ClusterRun& run : file.runs) {
    clusters += run.count;
  }
  return clusters;
}

// Calls each(std::span<const ClusterRun>) with the file's runs in file
// order: once with runs, or a block at a time with longRuns. An output that
// writes from each keeps nothing of its text across the calls (no Appender
// alive), as the text may go out between blocks.
template <typename Each>
void ForEachRunBlock(const FileRecord& file, const Each& each) {
  if (file.longRuns != nullptr) {
    file.longRuns->ForEachBlock(each);
  } else {
    each(file.runs);
  }
}

}  // namespace fatextents::tool
