// `fatextents map`: the cluster map of a volume as an SVG file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "analysis/analysis.h"
#include "commands/commands.h"
#include "commands/damage_status.h"
#include "commands/open_and_load_volume.h"
#include "output/cluster_map.h"
#include "output/escape.h"
#include "output/output_stream.h"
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

// Writes svg into the file at path. False, with the reason in *reason, when
// it cannot be opened, written or closed.
bool WriteMap(const std::string& path, const std::string& svg, std::string* reason) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    return false;
  }
  OutputStream out(file);
  out.Write(svg);
  const bool written = out.Flush(reason);
  errno = 0;
  if (std::fclose(file) != 0 && written) {
    *reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return written;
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

  std::string reason;
  if (!WriteMap(options.output, svg, &reason)) {
    std::cerr << "fatextents: " << TerminalText(options.output)
              << ": cannot write the map: " << reason << "\n";
    return kExitUsage;
  }
  return ReportDamage(path, model, analysis);
}

}  // namespace fatextents::tool
