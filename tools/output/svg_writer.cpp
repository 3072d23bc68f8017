// The SVG text of a cluster map.
#include "output/svg_writer.h"

#include <array>
#include <cstdio>

#include "output/escape.h"

namespace fatextents::tool {

namespace {

constexpr int kTitleHeight = 24;
constexpr int kLineHeight = 16;
constexpr int kLegendRow = 18;
constexpr std::array<CellState, 6> kStates = {
    CellState::kFree,      CellState::kContiguous, CellState::kFragmented,
    CellState::kDirectory, CellState::kDamaged,    CellState::kReserved,
};

int GridTop(std::size_t summaryLines) {
  return kMapMargin + kTitleHeight + static_cast<int>(summaryLines) * kLineHeight + 8;
}

void AppendRect(std::string& svg, int x, int y, int w, int h, const char* fill) {
  char buffer[128];
  (void)std::snprintf(buffer, sizeof buffer,
                      "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", x, y, w,
                      h, fill);
  svg += buffer;
}

void AppendText(std::string& svg, int x, int y, int size, const std::string& text) {
  svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" font-size=\"" +
         std::to_string(size) + "\">" + XmlText(text) + "</text>\n";
}

}  // namespace

const char* CellColour(CellState state) {
  switch (state) {
    case CellState::kFree:
      return "#e8e8e8";
    case CellState::kContiguous:
      return "#2f6fd0";
    case CellState::kDirectory:
      return "#2e9e4a";
    case CellState::kFragmented:
      return "#d83a34";
    case CellState::kDamaged:
      return "#f0a020";
    case CellState::kReserved:
      return "#404040";
  }
  return "#000000";
}

const char* CellLabel(CellState state) {
  switch (state) {
    case CellState::kFree:
      return "free";
    case CellState::kContiguous:
      return "file in one run";
    case CellState::kDirectory:
      return "directory";
    case CellState::kFragmented:
      return "fragmented file";
    case CellState::kDamaged:
      return "lost or cross-linked";
    case CellState::kReserved:
      return "system area or bad";
  }
  return "?";
}

MapPoint CellOrigin(std::size_t summaryLines, std::uint32_t cell) {
  const auto column = static_cast<int>(cell % kMapColumns);
  const auto row = static_cast<int>(cell / kMapColumns);
  return {kMapMargin + column * kCellPitch, GridTop(summaryLines) + row * kCellPitch};
}

std::string RenderSvg(const ClusterMap& map, const std::string& title,
                      const std::vector<std::string>& summary) {
  const auto cells = static_cast<std::uint32_t>(map.cells.size());
  const auto rows = static_cast<int>((cells + kMapColumns - 1) / kMapColumns);
  const int gridTop = GridTop(summary.size());
  const int legendTop = gridTop + rows * kCellPitch + 12;
  const int width = 2 * kMapMargin + kMapColumns * kCellPitch;
  const int height = legendTop + static_cast<int>(kStates.size()) * kLegendRow + kMapMargin;

  std::string svg;
  svg.reserve(4096 + map.cells.size() * 8);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) +
         "\" shape-rendering=\"crispEdges\" font-family=\"sans-serif\">\n";
  svg += "<title>" + XmlText(title) + "</title>\n";
  AppendRect(svg, 0, 0, width, height, "#ffffff");
  AppendText(svg, kMapMargin, kMapMargin + 14, 16, title);
  for (std::size_t i = 0; i < summary.size(); ++i) {
    AppendText(svg, kMapMargin, kMapMargin + kTitleHeight + static_cast<int>(i) * kLineHeight + 10,
               12, summary[i]);
  }

  svg += "<g id=\"cells\">\n";
  std::uint32_t cell = 0;
  while (cell < cells) {
    // One rectangle per stretch of equal cells within a row.
    const CellState state = map.cells[cell];
    std::uint32_t end = cell + 1;
    const std::uint32_t rowEnd = (cell / kMapColumns + 1) * kMapColumns;
    while (end < cells && end < rowEnd && map.cells[end] == state) {
      ++end;
    }
    const MapPoint origin = CellOrigin(summary.size(), cell);
    AppendRect(svg, origin.x, origin.y,
               static_cast<int>(end - cell) * kCellPitch - (kCellPitch - kCellSize), kCellSize,
               CellColour(state));
    cell = end;
  }
  svg += "</g>\n";
  // Merged rectangles cover the gaps between their cells: draw the gaps of
  // every column back in, so each cell stays visible.
  if (rows > 0) {
    svg += "<path stroke=\"#ffffff\" stroke-width=\"1\" fill=\"none\" d=\"";
    for (int column = 0; column + 1 < kMapColumns; ++column) {
      const int x = kMapMargin + column * kCellPitch + kCellSize;
      char segment[64];
      (void)std::snprintf(segment, sizeof segment, "M%d.5 %dv%d", x, gridTop, rows * kCellPitch);
      svg += segment;
    }
    svg += "\"/>\n";
  }

  svg += "<g id=\"legend\">\n";
  for (std::size_t i = 0; i < kStates.size(); ++i) {
    const int y = legendTop + static_cast<int>(i) * kLegendRow;
    AppendRect(svg, kMapMargin, y, 12, 12, CellColour(kStates[i]));
    AppendText(svg, kMapMargin + 18, y + 10, 12, CellLabel(kStates[i]));
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace fatextents::tool
