// What `runs` does with the files it found, on FAT and exFAT alike: each
// file's chain checked against its size, then the runs written and each
// path's error told on stderr.
#pragma once

#include <string>
#include <vector>

#include "commands/commands.h"
#include "disk/volume_choice.h"
#include "fatview/geometry.h"
#include "model/file_runs.h"

namespace fatextents::tool {

// Adds to errors a line for file (found as path) when its runs, as found,
// hold more or fewer clusters than its size needs; the runs stay printed.
void CheckChainSize(const fatview::Geometry& layout, const std::string& path, const FileRuns& file,
                    std::vector<PathError>* errors);

// Writes files (JSON or text, as options say; fileSystem names the volume's
// in JSON) on standard output, then one
// line on stderr per error, and gives the command's exit status.
int WriteRunsResults(const RunsOptions& options, const VolumeLocation& location,
                     const std::string& fileSystem, const fatview::Geometry& layout,
                     const std::vector<FileRuns>& files, const std::vector<PathError>& errors);

}  // namespace fatextents::tool
