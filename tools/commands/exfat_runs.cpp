// `fatextents runs` on an exFAT volume: the exFAT reader's lookup and
// streams in place of the library's.
#include <iostream>
#include <string>
#include <vector>

#include "commands/command_stop.h"
#include "commands/exfat_commands.h"
#include "commands/runs_results.h"
#include "commands/volume_options.h"
#include "model/file_runs.h"
#include "output/file_system_name.h"
#include "output/json_output.h"
#include "text/escape.h"
#include "walk/exfat_model.h"
#include "walk/exfat_paths.h"

namespace fatextents::tool {

namespace {

constexpr char kDrive = 'C';

std::string DrivePrefix() { return {kDrive, ':', '\\'}; }

// "/DCIM/x.jpg" with each name escaped for a terminal, and as the path a
// system gives for it on a volume without 8.3 names, "C:\DCIM\x.jpg".
void ShownPaths(const std::string& path, FileRuns* file) {
  file->textPath.assign(1, '/');
  file->shortPath = DrivePrefix();
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string name = path.substr(start, end - start);
    if (start > 1) {
      file->textPath += '/';
      file->shortPath += '\\';
    }
    file->textPath += TerminalName(name);
    file->shortPath += name;
    start = end + 1;
  }
}

// The runs of one path into *file; false, with *error, when it is not
// found. Its chain's problems, which do not stop the runs being shown,
// go into *problem.
bool FindRuns(exfat::Volume& volume, const std::string& path, FileRuns* file, std::string* error,
              std::string* problem) {
  ExFatPathEntry found;
  if (!FindExFatPath(volume, path, &found, error)) {
    return false;
  }
  file->path = found.path;
  ShownPaths(found.path, file);
  file->rawName = found.rawName;
  const exfat::StreamClusters clusters =
      found.root ? volume.rootClusters() : volume.ClustersOf(found.entry);
  file->directory = found.root || found.entry.IsDirectory();
  file->size = file->directory ? 0 : found.entry.dataLength;
  file->firstCluster = found.root ? volume.boot().rootCluster : found.entry.firstCluster;
  for (const exfat::ClusterRun& run : clusters.runs) {
    file->extents.push_back({run.start, run.count});
  }
  exfat::Problems damage = clusters.problems;
  if (!found.root) {
    damage.Add(found.entry.problems);
  }
  if (!damage.empty()) {
    *problem =
        "damaged: " + ExFatProblemsText(damage, true) + " (the runs are listed as far as they go)";
  }
  return true;
}

}  // namespace

int RunExFatRunsCommand(const RunsOptions& options, OpenedVolume& volume) {
  const fatview::Geometry layout = ExFatLayout(volume.exFat().boot());
  const VolumeLocation& location = volume.location();
  // No library request is made, so --trace has nothing to show.
  std::vector<FileRuns> files;
  std::vector<PathError> errors;
  for (const std::string& path : options.paths) {
    FileRuns file;
    std::string notFound;
    std::string problem;
    if (!FindRuns(volume.exFat(), path, &file, &notFound, &problem)) {
      errors.push_back({path, std::move(notFound)});
      continue;
    }
    if (!problem.empty()) {
      errors.push_back({path, std::move(problem)});
    } else {
      CheckChainSize(layout, path, file, &errors);
    }
    files.push_back(std::move(file));
  }
  return WriteRunsResults(options, location, FileSystemName(layout, true), layout, files, errors);
}

}  // namespace fatextents::tool
