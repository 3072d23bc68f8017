// Writes a ClusterMap as a self-contained SVG: a title, summary lines, the
// grid of cells (rows of kMapColumns, left to right from the boot sector) and
// a legend. Cells of one state next to each other in a row share one
// rectangle, so a large map stays small.
#pragma once

#include <string>
#include <vector>

#include "output/cluster_map.h"

namespace fatextents::tool {

inline constexpr int kMapColumns = 128;
inline constexpr int kCellPitch = 6;  // pixels from one cell to the next
inline constexpr int kCellSize = 5;   // the rest is a gap of background
inline constexpr int kMapMargin = 16;

// Fill colour of a state ("#rrggbb") and its legend text.
const char* CellColour(CellState state);
const char* CellLabel(CellState state);

struct MapPoint {
  int x = 0;
  int y = 0;
};

// Where the top-left pixel of a cell lies, for a map with that many summary
// lines.
MapPoint CellOrigin(std::size_t summaryLines, std::uint32_t cell);

std::string RenderSvg(const ClusterMap& map, const std::string& title,
                      const std::vector<std::string>& summary);

}  // namespace fatextents::tool
