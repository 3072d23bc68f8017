// `fatextents runs --json`: the document written as it goes, laid out as
// DumpJson lays out the other documents (indented by two, one value a
// line), so that a file's runs are never held as a document: a file of
// millions of runs costs a block of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/volume_choice.h"
#include "fatview/geometry.h"
#include "model/file_runs.h"

namespace fatextents::tool {

// Writes the document on standard output: "volume", "partition",
// "offset", "files" (a file object each, with "root_region" for the FAT16
// root) and "errors" (one {"message", "path"} per path).
void WriteRunsJson(const std::string& volume, const VolumeLocation& location,
                   const std::string& fileSystem, const fatview::Geometry& layout,
                   const std::vector<FileRuns>& files, const std::vector<PathError>& errors);

}  // namespace fatextents::tool
