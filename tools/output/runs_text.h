// `fatextents runs` as text: a file's paths, size, first cluster, each run
// with its byte range, and what it allocates; the FAT16 root's region.
#pragma once

#include <cstdint>

#include "fatview/geometry.h"
#include "model/file_runs.h"

namespace fatextents::tool {

// Prints file on standard output; volumeOffset is where the volume lies in
// VOLUME.
void PrintRunsText(const FileRuns& file, const fatview::Geometry& layout,
                   std::uint64_t volumeOffset);

}  // namespace fatextents::tool
