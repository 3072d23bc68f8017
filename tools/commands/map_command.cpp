// `fatextents map`: the cluster map of a volume as an SVG file.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "analysis/analysis.h"
#include "commands/commands.h"
#include "commands/open_and_load_volume.h"
#include "commands/walk_errors.h"
#include "output/cluster_map.h"
#include "output/svg_writer.h"

namespace fatextents::tool {

namespace {

std::vector<std::string> Summary(const VolumeModel& model, const VolumeAnalysis& a,
                                 const ClusterMap& map) {
  const fatview::Geometry& l = model.layout;
  char line[256];
  std::vector<std::string> lines;
  (void)std::snprintf(line, sizeof line, "FAT%d, %u clusters of %u bytes, %u cluster%s per cell",
                      l.FatBits(), l.clusterCount, l.ClusterBytes(), map.clustersPerCell,
                      map.clustersPerCell == 1 ? "" : "s");
  lines.emplace_back(line);
  (void)std::snprintf(line, sizeof line, "%llu used, %llu free in %llu runs, %llu bad, %llu lost",
                      static_cast<unsigned long long>(a.clustersUsed),
                      static_cast<unsigned long long>(a.clustersFree),
                      static_cast<unsigned long long>(a.freeRuns),
                      static_cast<unsigned long long>(a.clustersBad),
                      static_cast<unsigned long long>(a.clustersLost));
  lines.emplace_back(line);
  (void)std::snprintf(
      line, sizeof line,
      "%llu files, %llu fragmented (%.1f%%), %.2f fragments per file; %llu directories",
      static_cast<unsigned long long>(a.files), static_cast<unsigned long long>(a.fragmentedFiles),
      a.FragmentedShare() * 100.0, a.AverageFragments(),
      static_cast<unsigned long long>(a.directories));
  lines.emplace_back(line);
  return lines;
}

}  // namespace

int RunMapCommand(const MapOptions& options) {
  OpenedVolume volume;
  VolumeModel model;
  const std::string& path = options.source.volume;
  if (!OpenAndLoadVolume(options.source, &volume, &model)) {
    return kExitUsage;
  }
  const VolumeAnalysis analysis = Analyze(model, 0);
  const ClusterMap map = BuildClusterMap(model, analysis, options.cells);
  std::string title = "Cluster map of " + path;
  if (volume.location().partition.has_value()) {
    title += ", partition " + std::to_string(*volume.location().partition);
  } else if (volume.location().offset != 0) {
    title += " from byte " + std::to_string(volume.location().offset);
  }
  const std::string svg = RenderSvg(map, title, Summary(model, analysis, map));

  std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
  out << svg;
  out.close();
  if (!out) {
    std::cerr << "fatextents: " << options.output << ": cannot write the map\n";
    return kExitUsage;
  }
  ReportWalkErrors(path, model);
  return model.walkErrors.empty() ? kExitOk : kExitSomeNotFound;
}

}  // namespace fatextents::tool
