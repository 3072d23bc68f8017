// The SVG text of a cluster map.
#include "output/svg_writer.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "text/escape.h"

namespace fatextents::tool {

namespace {

// Lays a cluster map out as an SVG picture: title, summary lines, a labelled grid of cells and a
// legend below it. WriteSvg fixes all positions and the total height first, because the opening
// tag states them, then appends the parts from top to bottom to one buffer that goes to the sink
// in pieces. The colour and label functions serve both cells and legend, which keeps the two in
// agreement.
constexpr int kTitleHeight = 24;
constexpr int kLineHeight = 16;
constexpr int kLegendRow = 18;
// The order of the legend's rows. A state left out here could still be drawn in the grid but would
// have no row to explain it.
constexpr std::array<CellState, 6> kStates = {
    CellState::kFree,      CellState::kContiguous, CellState::kFragmented,
    CellState::kDirectory, CellState::kDamaged,    CellState::kReserved,
};

int GridLeft() { return kMapMargin + kRowLabelWidth; }

// Three summary lines give kMapMargin + 24 + 48 + 14. The last 14 pixels leave room for the
// "cluster" caption, which sits just above the grid. CellOrigin calls this as well, so it must be
// given the same number of lines as WriteSvg uses.
int GridTop(std::size_t summaryLines) {
  return kMapMargin + kTitleHeight + static_cast<int>(summaryLines) * kLineHeight + 14;
}

void AppendRect(std::string& svg, int x, int y, int w, int h, const char* fill) {
  // The fixed text takes 45 characters, four ints at most 11 each and a "#rrggbb" colour 7, 96 in
  // all. A much longer fill would be cut short by snprintf and leave a broken tag.
  char buffer[128];
  (void)std::snprintf(buffer, sizeof buffer,
                      "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", x, y, w,
                      h, fill);
  svg += buffer;
}

// The bytes that XmlText changes: controls, DEL, every byte of a
// character past ASCII (some of which it escapes), and & < > " '.
constexpr std::array<bool, 256> kXmlEscaped = [] {
  std::array<bool, 256> escaped{};
  for (std::size_t b = 0; b < escaped.size(); ++b) {
    // A byte marked here without need costs no more than a call of XmlText, but one that is
    // missing would reach the SVG unescaped. If XmlText comes to change more bytes, this has to
    // follow.
    escaped[b] = b < 0x20 || b >= 0x7F || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'';
  }
  return escaped;
}();

// text escaped as XmlText escapes it; text that needs no escape, as nearly
// every line of a map does, is copied as it is.
void AppendXml(std::string& svg, std::string_view text) {
  for (const char ch : text) {
    // char may be signed, and a byte such as 0xC3 would then be a negative index without the cast.
    if (kXmlEscaped[static_cast<unsigned char>(ch)]) {
      // Nothing has been appended yet at this point, so XmlText can take the whole text from its
      // start.
      svg += XmlText(text);
      return;
    }
  }
  svg += text;
}

void AppendNumber(std::string& svg, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // needs no look.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  svg.append(digits, end);
}

// Escapes the text itself, so callers pass it plain; escaping it beforehand would show the escapes
// in the picture. y is the baseline of the letters, not their top.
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
  // Reached just by a value that is none of the enumerators.
  return "#000000";
}

const char* FragmentedColour(unsigned step) {
  // Three lighter shades and the full colour make four steps. Another number of steps must not
  // compile until the switch has a shade for each.
  static_assert(kFragmentedSteps == 4);
  switch (step) {
    case 1:
      return "#f5c4bf";
    case 2:
      return "#ec8f87";
    case 3:
      return "#e2635a";
    default:
      return CellColour(CellState::kFragmented);
  }
}

const char* CellFill(const ClusterMap& map, std::uint32_t cell) {
  const CellState state = map.cells[cell];
  // fragmentedSteps may be empty or shorter than cells; a cell without a step gets the full colour
  // of a fragmented file.
  if (state == CellState::kFragmented && cell < map.fragmentedSteps.size()) {
    return FragmentedColour(map.fragmentedSteps[cell]);
  }
  return CellColour(state);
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
  // Cells are numbered along the rows: cell 0 is at the top left, and cell kMapColumns is the
  // first of the second row.
  const auto column = static_cast<int>(cell % kMapColumns);
  const auto row = static_cast<int>(cell / kMapColumns);
  return {GridLeft() + column * kCellPitch, GridTop(summaryLines) + row * kCellPitch};
}

namespace {

// The SVG put together a piece at a time, written out whenever a few
// hundred KiB are in.
class SvgPieces {
 public:
  // The extra 4096 bytes hold what is appended between passing the threshold and the next
  // FlushIfFull, so that the buffer seldom has to grow. The sink is kept by reference and must
  // outlive this object.
  explicit SvgPieces(const SvgSink& sink) : sink_(sink) { svg.reserve(kPieceBytes + 4096); }

  void FlushIfFull() {
    if (svg.size() >= kPieceBytes) {
      // The buffer is emptied and used again right after the call, so a sink that needs the text
      // later has to copy it.
      sink_(svg);
      svg.clear();
    }
  }
  // To be called once, after the last append: no destructor writes the remainder, and a second
  // call would write it twice.
  void Finish() { sink_(svg); }

  std::string svg;

 private:
  static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
  const SvgSink& sink_;
};

// The first cluster of every few rows, right-aligned beside the row.
void AppendRowLabels(const ClusterMap& map, int rows, int gridTop, SvgPieces& out) {
  std::string& svg = out.svg;
  svg += "<g id=\"rows\" font-size=\"9\" text-anchor=\"end\" fill=\"#606060\">\n";
  AppendText(svg, GridLeft() - 4, gridTop - 3, 9, "cluster");
  for (int row = 0; row < rows; row += kRowsPerLabel) {
    const std::uint64_t unit = map.FirstUnit(static_cast<std::uint32_t>(row) * kMapColumns);
    // The test also keeps the unsigned subtraction below from wrapping.
    if (unit < map.systemUnits) {
      continue;  // a row that starts in the system area has no cluster to name
    }
    // Units count the system area first, and data clusters are numbered from 2. With 100 system
    // units, unit 100 is cluster 2 and unit 228 is cluster 130.
    svg += "<text x=\"" + std::to_string(GridLeft() - 4) + "\" y=\"" +
           std::to_string(gridTop + row * kCellPitch + kCellSize) + "\">" +
           std::to_string(unit - map.systemUnits + 2) + "</text>\n";
    out.FlushIfFull();
  }
  svg += "</g>\n";
}

struct LegendRow {
  const char* colour;
  std::string label;
};

// A row per state; where a cell groups clusters, a row per shade of
// fragmented files instead of the one, each saying what share it stands
// for.
std::vector<LegendRow> Legend(const ClusterMap& map) {
  std::vector<LegendRow> rows;
  for (const CellState state : kStates) {
    // A cell of a single cluster has no share to grade, so one row in the full colour is enough.
    if (state != CellState::kFragmented || map.clustersPerCell == 1) {
      rows.push_back({CellColour(state), CellLabel(state)});
      continue;
    }
    for (unsigned step = 1; step <= kFragmentedSteps; ++step) {
      // Multiplying before dividing keeps the integer result from dropping to 0. With four steps,
      // step 2 gives low 25 and high 50: "over 25% and up to 50%".
      const unsigned low = (step - 1) * 100 / kFragmentedSteps;
      const unsigned high = step * 100 / kFragmentedSteps;
      rows.push_back({FragmentedColour(step),
                      "fragmented files: " +
                          (step == 1 ? std::string("up to ")
                                     : "over " + std::to_string(low) + "% and up to ") +
                          std::to_string(high) + "% of the cell's used clusters"});
    }
  }
  return rows;
}

// A rectangle per cell, its tooltip the cell's title lines.
void AppendCells(const ClusterMap& map, std::size_t summaryLines, const CellTitleLines& titleLines,
                 SvgPieces& out) {
  std::string& svg = out.svg;
  const auto cells = static_cast<std::uint32_t>(map.cells.size());
  svg += "<g id=\"cells\">\n";
  std::vector<std::string> lines;
  const std::string cellSize = "\" width=\"" + std::to_string(kCellSize) + "\" height=\"" +
                               std::to_string(kCellSize) + "\" fill=\"";
  for (std::uint32_t cell = 0; cell < cells; ++cell) {
    const CellState state = map.cells[cell];
    const MapPoint origin = CellOrigin(summaryLines, cell);
    svg += "<rect x=\"";
    AppendNumber(svg, static_cast<std::uint64_t>(origin.x));
    svg += "\" y=\"";
    AppendNumber(svg, static_cast<std::uint64_t>(origin.y));
    svg += cellSize;
    svg += CellFill(map, cell);
    svg += "\"><title>";
    std::size_t count = 1;
    if (titleLines) {
      // lines is reused from cell to cell and may still hold strings of an earlier one, so only
      // the first count of them belong to this cell.
      count = titleLines(cell, &lines);
    } else {
      lines.assign(1, "cell " + std::to_string(cell) + ": " + CellLabel(state));
    }
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
      if (i != 0) {
        svg += '\n';
      }
      AppendXml(svg, lines[i]);
    }
    svg += "</title></rect>\n";
    out.FlushIfFull();
  }
  svg += "</g>\n";
}

}  // namespace

void WriteSvg(const ClusterMap& map, const std::string& title,
              const std::vector<std::string>& summary, const CellTitleLines& titleLines,
              const SvgSink& sink) {
  const auto cells = static_cast<std::uint32_t>(map.cells.size());
  // Rounds up, so that a last row that is only partly filled has its height too: kMapColumns + 1
  // cells make 2 rows.
  const auto rows = static_cast<int>((cells + kMapColumns - 1) / kMapColumns);
  const int gridTop = GridTop(summary.size());
  const int legendTop = gridTop + rows * kCellPitch + 12;
  const int width = GridLeft() + kMapColumns * kCellPitch + kMapMargin;
  // Built before anything is written, as its number of rows goes into the height.
  const std::vector<LegendRow> legend = Legend(map);
  const int height = legendTop + static_cast<int>(legend.size()) * kLegendRow + kMapMargin;

  SvgPieces out(sink);
  std::string& svg = out.svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) +
         "\" shape-rendering=\"crispEdges\" font-family=\"sans-serif\">\n";
  svg += "<title>" + XmlText(title) + "</title>\n";
  // SVG paints in document order, so the white background has to come before everything else.
  AppendRect(svg, 0, 0, width, height, "#ffffff");
  AppendText(svg, kMapMargin, kMapMargin + 14, 16, title);
  for (std::size_t i = 0; i < summary.size(); ++i) {
    AppendText(svg, kMapMargin, kMapMargin + kTitleHeight + static_cast<int>(i) * kLineHeight + 10,
               12, summary[i]);
  }
  AppendRowLabels(map, rows, gridTop, out);
  AppendCells(map, summary.size(), titleLines, out);
  svg += "<g id=\"legend\">\n";
  for (std::size_t i = 0; i < legend.size(); ++i) {
    const int y = legendTop + static_cast<int>(i) * kLegendRow;
    AppendRect(svg, kMapMargin, y, 12, 12, legend[i].colour);
    AppendText(svg, kMapMargin + 18, y + 10, 12, legend[i].label);
  }
  svg += "</g>\n</svg>\n";
  out.Finish();
}

std::string RenderSvg(const ClusterMap& map, const std::string& title,
                      const std::vector<std::string>& summary, const CellTitleLines& titleLines) {
  std::string svg;
  // Gathers the pieces in one string, so the whole picture is in memory; WriteSvg with a sink of
  // its own avoids that for large maps.
  WriteSvg(map, title, summary, titleLines, [&svg](std::string_view piece) { svg += piece; });
  return svg;
}

}  // namespace fatextents::tool
