// Where `fatextents map` writes its SVG and what it says above the cells:
// the file checked before the walk (never onto the volume, in a directory
// that can take it), written beside its place and renamed onto it once
// whole, and the summary lines of the map.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "model/volume_model.h"
#include "output/cluster_map.h"
#include "output/svg_writer.h"

namespace fatextents::tool {

// The map's three summary lines: the volume's geometry and the cells, the
// clusters by state, the files and their fragments.
std::vector<std::string> MapSummary(const VolumeModel& model, const VolumeAnalysis& a,
                                    const ClusterMap& map);

// False, after a line on stderr, when output (standard output for "-")
// would write onto the volume at volumePath. A path that names nothing yet
// is a new file, which no volume is; a volume that cannot be looked at is
// left for the opening to refuse.
bool OutputIsElsewhere(const std::string& volumePath, const std::string& output);

// False, after a line on stderr, when no file can be made in the
// directory of a new or regular output: said before the walk, not after.
bool OutputDirectoryWritable(const std::string& output);

// Writes the map into the file at path, through a file beside it that
// replaces it once whole. False, after a line on stderr, when that fails;
// path is then left as it was.
bool WriteMapFile(const std::string& path, const std::function<void(const SvgSink&)>& write);

}  // namespace fatextents::tool
