// Writes a ClusterMap as a self-contained SVG: a title, summary lines, the
// grid of cells (rows of kMapColumns, left to right from the boot sector)
// with the first cluster of every few rows along its left side, and a
// legend (a shade per step of fragmented clusters when cells group
// clusters). Every cell is a rectangle of its own with a <title> that a browser
// shows as its tooltip. The text goes out in pieces as it is made, so that a
// map of millions of cells is never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output/cluster_map.h"

namespace fatextents::tool {

inline constexpr int kMapColumns = 128;
inline constexpr int kCellPitch = 6;  // pixels from one cell to the next
inline constexpr int kCellSize = 5;   // the rest is a gap of background
inline constexpr int kMapMargin = 16;
inline constexpr int kRowLabelWidth = 60;  // left of the grid: the rows' cluster numbers
inline constexpr int kRowsPerLabel = 4;    // a label every this many rows

// Fill colour of a state ("#rrggbb") and its legend text.
const char* CellColour(CellState state);
const char* CellLabel(CellState state);

// Fill colour of a kFragmented cell by its FragmentedStep (1 to
// kFragmentedSteps; pale for a few fragmented clusters among many, the
// kFragmented colour itself for the top step), and the colour a cell of
// the map is drawn in.
const char* FragmentedColour(unsigned step);
const char* CellFill(const ClusterMap& map, std::uint32_t cell);

struct MapPoint {
  int x = 0;
  int y = 0;
};

// Where the top-left pixel of a cell lies, for a map with that many summary
// lines.
MapPoint CellOrigin(std::size_t summaryLines, std::uint32_t cell);

// The lines of a cell's tooltip (CellTitles::Lines): fills the first N
// strings of *lines, unescaped, and returns N; the writer escapes each.
using CellTitleLines =
    std::function<std::size_t(std::uint32_t cell, std::vector<std::string>* lines)>;
// Where the SVG's text goes, piece by piece.
using SvgSink = std::function<void(std::string_view text)>;

// Writes the map's SVG to sink. Every cell's title holds the lines that
// titleLines gives it, or, without titleLines, its units and its state.
// Everything from outside (title, summary, the lines) is escaped: the SVG
// is well-formed XML for any bytes.
void WriteSvg(const ClusterMap& map, const std::string& title,
              const std::vector<std::string>& summary, const CellTitleLines& titleLines,
              const SvgSink& sink);

// The whole SVG as one string.
std::string RenderSvg(const ClusterMap& map, const std::string& title,
                      const std::vector<std::string>& summary,
                      const CellTitleLines& titleLines = {});

}  // namespace fatextents::tool
