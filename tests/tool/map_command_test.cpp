// `fatextents map` on a real image, rendered to PNG by rsvg-convert and by a
// real browser (chromium, headless): the pixels of cells whose clusters are
// known from mshowfat and from the boot sector have the colours of their
// states; and the browser, asked what element lies under the pointer at a
// known cell, finds that cell's title, which is what it shows as the
// tooltip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/svg_writer.h"
#include "tool/tool_fixture.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

// The palette the map promises, written out here once more.
const Rgb kFree{0xe8, 0xe8, 0xe8};
const Rgb kContiguous{0x2f, 0x6f, 0xd0};
const Rgb kDirectory{0x2e, 0x9e, 0x4a};
const Rgb kFragmented{0xd8, 0x3a, 0x34};  // the top shade of fragmented files
// The lower shades, for a quarter, a half and three quarters of a cell's
// used clusters at most.
const Rgb kFragmentedShades[] = {{0xf5, 0xc4, 0xbf}, {0xec, 0x8f, 0x87}, {0xe2, 0x63, 0x5a}};
const Rgb kDamaged{0xf0, 0xa0, 0x20};
const Rgb kReserved{0x40, 0x40, 0x40};

constexpr std::size_t kSummaryLines = 3;

std::string Name(const Rgb& c) {
  return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

enum class Renderer { kRsvg, kChromium };

// Chromium as a test runs it: as root it needs --no-sandbox; a HOME of its
// own, so that it leaves nothing in the real one; a timeout, so that a
// browser that hangs fails the test instead of holding it.
std::vector<std::string> Chromium(const std::string& home, std::vector<std::string> args) {
  std::vector<std::string> argv = {"env",
                                   "HOME=" + home,
                                   "timeout",
                                   "60",
                                   "chromium",
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--hide-scrollbars",
                                   "--force-device-scale-factor=1"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The width and height an SVG says it has.
bool SvgSize(const std::string& svg, int* width, int* height) {
  return std::sscanf(svg.c_str() + svg.find("<svg "),
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                     "width=\"%d\" height=\"%d\"",
                     width, height) == 2;
}

class MapCommandTest : public ::testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    fixture_ = MakePopulatedImage(16);
    ASSERT_TRUE(fixture_.error.empty()) << fixture_.error;
    dir_ = fixture_.image->path() + ".map";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Draws the map with at most cells cells and renders it; the command
  // exits with status (1 when the volume has damage).
  void Render(std::uint32_t cells, PngImage* png, int status = 0) {
    const std::string svg = dir_ + "/map.svg";
    const ToolResult result =
        RunTool({"map", "--cells", std::to_string(cells), fixture_.image->path(), svg});
    ASSERT_EQ(result.status, status) << result.err;
    const std::string text = ReadFile(svg);
    ASSERT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_EQ(text.find("href"), std::string::npos) << "the map must be self-contained";
    std::string output;
    if (GetParam() == Renderer::kRsvg) {
      ASSERT_TRUE(RunProgram({"rsvg-convert", "-o", dir_ + "/map.png", svg}, &output)) << output;
    } else {
      int width = 0;
      int height = 0;
      ASSERT_TRUE(SvgSize(text, &width, &height));
      ASSERT_TRUE(RunProgram(
          Chromium(dir_, {"--window-size=" + std::to_string(width) + "," + std::to_string(height),
                          "--screenshot=" + dir_ + "/map.png", "file://" + svg}),
          &output))
          << output;
    }
    ASSERT_TRUE(png->Load(dir_ + "/map.png"));
  }

  // The colour in the middle of the cell that shows cluster (or system unit
  // when cluster is 0) for a map of clustersPerCell.
  Rgb CellColour(const PngImage& png, std::uint32_t unit, std::uint32_t clustersPerCell) {
    const tool::MapPoint origin = tool::CellOrigin(kSummaryLines, unit / clustersPerCell);
    return png.At(origin.x + tool::kCellSize / 2, origin.y + tool::kCellSize / 2);
  }

  std::uint32_t Unit(std::uint32_t cluster) const {
    const ImageLayout l = ReadLayout(fixture_.image->Bytes());
    return (l.firstDataSector + l.sectorsPerCluster - 1) / l.sectorsPerCluster + cluster - 2;
  }

  std::vector<MtoolsRun> Runs(const std::string& path) {
    std::vector<MtoolsRun> runs;
    EXPECT_TRUE(fixture_.image->ShowFat(path, &runs));
    return runs;
  }

  PopulatedImage fixture_;
  std::string dir_;
};

TEST_P(MapCommandTest, OneCellPerClusterShowsEachStateInItsColour) {
  const ImageLayout layout = ReadLayout(fixture_.image->Bytes());
  const std::uint32_t stray = layout.clusterCount - 100;
  ASSERT_TRUE(PatchFatEntry(fixture_.image->path(), layout, stray, 0xFFFF));  // a lost cluster
  const std::uint32_t units = Unit(layout.clusterCount + 2);
  PngImage png;
  Render(units, &png, 1);

  const std::vector<MtoolsRun> contiguous = Runs("/Contiguous large file.bin");
  const std::vector<MtoolsRun> fragmented =
      Runs("/My Documents/Deep Folder Name/Long report spanning holes.txt");
  const std::vector<MtoolsRun> directory = Runs("/My Documents");
  ASSERT_EQ(contiguous.size(), 1u);
  ASSERT_GT(fragmented.size(), 1u);
  struct Case {
    const char* what;
    std::uint32_t unit;
    Rgb colour;
  } cases[] = {
      {"boot sector", 0, kReserved},
      {"last system unit", Unit(2) - 1, kReserved},
      {"contiguous file, first cluster", Unit(contiguous[0].start), kContiguous},
      {"contiguous file, last cluster", Unit(contiguous[0].start + contiguous[0].count - 1),
       kContiguous},
      {"fragmented file, first run", Unit(fragmented[0].start), kFragmented},
      {"fragmented file, last run", Unit(fragmented.back().start), kFragmented},
      {"directory", Unit(directory[0].start), kDirectory},
      {"lost cluster", Unit(stray), kDamaged},
      {"free cluster before it", Unit(stray - 1), kFree},
      {"last cluster", Unit(layout.clusterCount + 1), kFree},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Name(CellColour(png, c.unit, 1)), Name(c.colour)) << c.what << ", unit " << c.unit;
  }
}

TEST_P(MapCommandTest, GroupedCellShowsTheStateThatMattersMost) {
  const ImageLayout layout = ReadLayout(fixture_.image->Bytes());
  const std::uint32_t units = Unit(layout.clusterCount + 2);
  const std::uint32_t cells = 256;
  const std::uint32_t perCell = (units + cells - 1) / cells;
  ASSERT_GT(perCell, 8u);
  PngImage png;
  Render(cells, &png);
  // The first cell holds the system area and the start of the data: reserved.
  EXPECT_EQ(Name(CellColour(png, 0, perCell)), Name(kReserved));
  // The cell of the fragmented file's last run is drawn as fragmented, what
  // else it holds.
  const std::vector<MtoolsRun> fragmented =
      Runs("/My Documents/Deep Folder Name/Long report spanning holes.txt");
  const std::uint32_t unit = Unit(fragmented.back().start);
  if (unit / perCell != 0) {
    // In the shade of the share its title gives: "N of the M in use in
    // fragmented files".
    const std::string svg = ReadFile(dir_ + "/map.svg");
    std::size_t at = svg.find("<g id=\"cells\">");
    for (std::uint32_t cell = 0; cell <= unit / perCell; ++cell) {
      at = svg.find("<rect ", at + 1);
    }
    const std::string title = svg.substr(at, svg.find("</title>", at) - at);
    const std::size_t share = title.find("; ");
    const std::size_t ofThe = title.find(" of the ", share);
    ASSERT_NE(ofThe, std::string::npos) << title;
    ASSERT_NE(title.find(" in use in fragmented files", ofThe), std::string::npos) << title;
    const auto inFragmented = std::stoul(title.substr(share + 2));
    const auto used = std::stoul(title.substr(ofThe + 8));
    ASSERT_GT(inFragmented, 0u);
    const auto step = (inFragmented * 4 + used - 1) / used;
    EXPECT_EQ(Name(CellColour(png, unit, perCell)),
              Name(step == 4 ? kFragmented : kFragmentedShades[step - 1]))
        << title;
  }
  // The last cell is all free space.
  EXPECT_EQ(Name(CellColour(png, units - 1, perCell)), Name(kFree));
  // Past the last cell of the grid: background.
  const std::uint32_t lastCell = (units - 1) / perCell;
  const tool::MapPoint after = tool::CellOrigin(kSummaryLines, lastCell + 1);
  if ((lastCell + 1) % tool::kMapColumns != 0) {
    EXPECT_EQ(Name(png.At(after.x + 2, after.y + 2)), Name(Rgb{255, 255, 255}));
  }
}

// The browser's own answer to "what is under the pointer here": a page that
// holds the map in a frame asks elementFromPoint at the middle of each
// cell, and writes what it finds (the element and its title) into itself,
// which --dump-dom prints.
class MapInBrowserTest : public MapCommandTest {};

TEST_P(MapInBrowserTest, FindsTheTitleOfTheCellUnderThePointer) {
  const ImageLayout layout = ReadLayout(fixture_.image->Bytes());
  const std::string svg = dir_ + "/map.svg";
  const ToolResult result =
      RunTool({"map", "--cells", std::to_string(Unit(layout.clusterCount + 2)),
               fixture_.image->path(), svg});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<MtoolsRun> contiguous = Runs("/Contiguous large file.bin");
  const std::vector<MtoolsRun> fragmented =
      Runs("/My Documents/Deep Folder Name/Long report spanning holes.txt");
  const std::vector<MtoolsRun> directory = Runs("/My Documents");
  ASSERT_EQ(contiguous.size(), 1u);
  ASSERT_GT(fragmented.size(), 1u);
  struct Case {
    std::uint32_t cluster;
    std::string title;
  } cases[] = {
      {contiguous[0].start, "cluster " + std::to_string(contiguous[0].start) +
                                ": file in one run\n/Contiguous large file.bin"},
      {fragmented[1].start,
       "cluster " + std::to_string(fragmented[1].start) +
           ": fragmented file\n/My Documents/Deep Folder Name/Long report spanning holes.txt"},
      {directory[0].start,
       "cluster " + std::to_string(directory[0].start) + ": directory\n/My Documents/"},
      {layout.clusterCount + 1, "cluster " + std::to_string(layout.clusterCount + 1) + ": free"},
  };
  std::string points;
  for (const Case& c : cases) {
    const tool::MapPoint at = tool::CellOrigin(kSummaryLines, Unit(c.cluster));
    // Appended a piece at a time: GCC 12 warns of a false overlap (-Wrestrict)
    // in the one expression.
    points += '[';
    points += std::to_string(at.x + tool::kCellSize / 2);
    points += ',';
    points += std::to_string(at.y + tool::kCellSize / 2);
    points += "],";
  }
  const std::string page = dir_ + "/probe.html";
  std::ofstream(page) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                         "<body style=\"margin:0\"><iframe id=\"map\" src=\"map.svg\" "
                         "style=\"border:0\" width=\"1000\" height=\"4000\"></iframe><script>\n"
                         "window.addEventListener('load', function () {\n"
                         "  var doc = document.getElementById('map').contentDocument;\n"
                         "  ["
                      << points
                      << "].forEach(function (p) {\n"
                         "    var hit = doc.elementFromPoint(p[0], p[1]);\n"
                         "    var title = hit && hit.querySelector('title');\n"
                         "    var out = document.createElement('pre');\n"
                         "    out.className = 'probe';\n"
                         "    out.textContent = (hit ? hit.tagName : 'nothing') + '|' +\n"
                         "        (title ? title.textContent : 'no title');\n"
                         "    document.body.appendChild(out);\n"
                         "  });\n"
                         "});\n"
                         "</script></body></html>\n";
  std::string dom;
  ASSERT_TRUE(
      RunProgram(Chromium(dir_, {"--allow-file-access-from-files", "--virtual-time-budget=5000",
                                 "--dump-dom", "file://" + page}),
                 &dom))
      << dom;
  std::vector<std::string> found;
  for (std::size_t at = 0; (at = dom.find("<pre class=\"probe\">", at)) != std::string::npos;) {
    at += std::strlen("<pre class=\"probe\">");
    found.push_back(dom.substr(at, dom.find("</pre>", at) - at));
  }
  ASSERT_EQ(found.size(), std::size(cases)) << dom;
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i], "rect|" + cases[i].title);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, MapCommandTest,
                         ::testing::Values(Renderer::kRsvg, Renderer::kChromium),
                         [](const ::testing::TestParamInfo<Renderer>& param) {
                           return param.param == Renderer::kRsvg ? "Rsvg" : "Chromium";
                         });
INSTANTIATE_TEST_SUITE_P(Chromium, MapInBrowserTest, ::testing::Values(Renderer::kChromium));

}  // namespace
}  // namespace fatextents::testing
