// `fatextents map`: the cluster map of a volume as an SVG file.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string_view>

#include "analysis/analysis.h"
#include "commands/commands.h"
#include "commands/damage_status.h"
#include "commands/open_and_load_volume.h"
#include "output/cell_titles.h"
#include "output/cluster_map.h"
#include "output/map_file.h"
#include "output/output_stream.h"
#include "output/svg_writer.h"
#include "parallel/parallel_for.h"
#include "parallel/workers.h"
#include "text/escape.h"

namespace fatextents::tool {

int RunMapCommand(const MapOptions& options) {
  const std::string& path = options.source.volume;
  const bool toStandardOutput = options.output == "-";
  if (!OutputIsElsewhere(path, options.output) ||
      (!toStandardOutput && !OutputDirectoryWritable(options.output))) {
    return kExitUsage;
  }
  OpenedVolume volume;
  VolumeModel model;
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
  const std::vector<std::string> summary = MapSummary(model, analysis, map);
  // The cells' titles are put together first, a batch of cells at a time,
  // each worker with titles of its own for all its batches: a CellTitles
  // keeps a mark per node, so one per batch would cost the nodes once for
  // every 256 cells. The SVG then takes them in order.
  const auto cells = static_cast<std::uint32_t>(map.cells.size());
  std::vector<std::vector<std::string>> cellLines(cells);
  std::vector<std::size_t> cellLineCount(cells);
  const unsigned workers = WorkerCount(8);
  std::vector<std::unique_ptr<CellTitles>> titlesOf(std::max(workers, 1u));
  ParallelFor(cells, 256, workers, [&](unsigned worker, std::size_t from, std::size_t to) {
    std::unique_ptr<CellTitles>& titles = titlesOf[worker];
    if (!titles) {
      titles = std::make_unique<CellTitles>(model, analysis, map);
    }
    for (std::size_t cell = from; cell < to; ++cell) {
      cellLineCount[cell] = titles->Lines(static_cast<std::uint32_t>(cell), &cellLines[cell]);
    }
    return true;
  });
  const auto write = [&](const SvgSink& sink) {
    WriteSvg(
        map, title, summary,
        [&](std::uint32_t cell, std::vector<std::string>* lines) {
          // Taken, not copied: the SVG is written once.
          lines->swap(cellLines[cell]);
          return cellLineCount[cell];
        },
        sink);
  };

  if (toStandardOutput) {
    // Standard output's checks report a failed write when main finishes it.
    write([](std::string_view piece) { StandardOutput().Write(piece); });
  } else if (!OutputIsElsewhere(path, options.output) || !WriteMapFile(options.output, write)) {
    // Looked at again: the path may have changed during the walk.
    return kExitUsage;
  }
  return ReportDamage(path, model, analysis);
}

}  // namespace fatextents::tool
