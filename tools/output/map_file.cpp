// The map's file and its summary lines.
#include "output/map_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "output/counted.h"
#include "output/file_system_name.h"
#include "output/onto_volume.h"
#include "output/output_stream.h"
#include "output/replaced_file.h"
#include "text/escape.h"

namespace fatextents::tool {

std::vector<std::string> MapSummary(const VolumeModel& model, const VolumeAnalysis& a,
                                    const ClusterMap& map) {
  const fatview::Geometry& l = model.layout;
  char line[256];
  std::vector<std::string> lines;
  const std::string type = FileSystemName(l, model.exFat.has_value());
  (void)std::snprintf(line, sizeof line, "%s, %s of %u bytes, %u cluster%s per cell", type.c_str(),
                      Counted(l.clusterCount, "cluster", "clusters").c_str(), l.ClusterBytes(),
                      map.clustersPerCell, map.clustersPerCell == 1 ? "" : "s");
  lines.emplace_back(line);
  lines.push_back(std::to_string(a.clustersUsed) + " used, " + std::to_string(a.clustersFree) +
                  " free in " + Counted(a.freeRuns, "run", "runs") + ", " +
                  std::to_string(a.clustersBad) + " bad, " + std::to_string(a.clustersLost) +
                  " lost");
  // Every figure of files over the files with clusters, as the share and
  // the fragments per file are: a file of no clusters is in none of them.
  (void)std::snprintf(line, sizeof line, " fragmented (%.1f%%), %.2f fragments per file; ",
                      a.FragmentedShare() * 100.0, a.AverageFragments());
  lines.push_back(Counted(a.filesWithClusters, "file", "files") + " with clusters, " +
                  std::to_string(a.fragmentedFiles) + line + Counted(a.files, "file", "files") +
                  " in all, " + Counted(a.directories, "directory", "directories"));
  return lines;
}

// False, after a line on stderr, when output (standard output for "-")
// would write onto the volume at volumePath. A path that names nothing yet
// is a new file, which no volume is; a volume that cannot be looked at is
// left for the opening to refuse.
bool OutputIsElsewhere(const std::string& volumePath, const std::string& output) {
  struct stat volume {};
  struct stat target {};
  if (::stat(volumePath.c_str(), &volume) != 0) {
    return true;
  }
  const bool toStandardOutput = output == "-";
  if (toStandardOutput ? ::fstat(STDOUT_FILENO, &target) != 0
                       : ::stat(output.c_str(), &target) != 0) {
    return true;
  }
  const std::string onto = OntoVolume(volume, target);
  if (onto.empty()) {
    return true;
  }
  std::cerr << "fatextents: " << (toStandardOutput ? "standard output" : TerminalText(output))
            << ": " << onto << " " << TerminalText(volumePath)
            << ": the map is never written onto the volume\n";
  return false;
}

// False, after a line on stderr, when no file can be made in the
// directory of a new or regular output: said before the walk, not after.
bool OutputDirectoryWritable(const std::string& output) {
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return true;  // written as it is, not through a file beside it
  }
  const std::size_t slash = output.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : output.substr(0, slash);
  if (::access(directory.c_str(), W_OK | X_OK) == 0) {
    return true;
  }
  std::cerr << "fatextents: " << TerminalText(output)
            << ": cannot write the map: " << std::strerror(errno) << "\n";
  return false;
}

// Writes the map into the file at path, through a file beside it that
// replaces it once whole. False, after a line on stderr, when that fails;
// path is then left as it was.
bool WriteMapFile(const std::string& path, const std::function<void(const SvgSink&)>& write) {
  ReplacedFile file;
  std::string reason;
  bool written = file.Create(path, &reason);
  if (written) {
    OutputStream out(file.file());
    write([&out](std::string_view piece) { out.Write(piece); });
    written = out.Flush(&reason) && file.Commit(&reason);
  }
  if (!written) {
    std::cerr << "fatextents: " << TerminalText(path) << ": cannot write the map: " << reason
              << "\n";
  }
  return written;
}

}  // namespace fatextents::tool
