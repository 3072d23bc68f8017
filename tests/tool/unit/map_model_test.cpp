// Cluster states, their grouping into cells, the SVG text, and the path forms
// that `runs` takes, all without a volume.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "output/cell_titles.h"
#include "output/cluster_map.h"
#include "output/map_file.h"
#include "output/svg_writer.h"
#include "walk/path_resolution.h"

namespace fatextents::tool {
namespace {

// A FAT16 model: 4 system sectors (2 units of 2-sector clusters), clusters 2..17.
VolumeModel SmallModel() {
  VolumeModel m;
  m.layout.type = fatview::FatType::kFat16;
  m.layout.bytesPerSector = 512;
  m.layout.sectorsPerCluster = 2;
  m.layout.firstDataSector = 3;  // rounds up to 2 units
  m.layout.clusterCount = 16;
  m.fat.assign(18, 0);
  m.fat[2] = 0xFFFF;                                   // /dir
  m.fat[3] = 0xFFFF;                                   // /whole
  m.fat[4] = 6, m.fat[6] = 0xFFFF;                     // /split: 4, 6
  m.fat[8] = 0xFFFF;                                   // lost
  m.fat[10] = 0xFFF7;                                  // bad
  m.fat[12] = 13, m.fat[13] = 0xFFFF, m.fat[14] = 13;  // /x and /y share 13
  m.AddNode("/dir", 2, 0, true);
  m.AddNode("/whole", 3, 1024, false);
  m.AddNode("/split", 4, 2048, false);
  m.AddNode("/x", 12, 2048, false);
  m.AddNode("/y", 14, 2048, false);
  return m;
}

TEST(ClusterMapTest, EveryClusterTakesTheStateOfWhatHoldsIt) {
  const VolumeModel m = SmallModel();
  const VolumeAnalysis a = Analyze(m, 10);
  struct Case {
    std::uint32_t cluster;
    CellState state;
  } cases[] = {
      {2, CellState::kDirectory},   {3, CellState::kContiguous},  {4, CellState::kFragmented},
      {5, CellState::kFree},        {6, CellState::kFragmented},  {8, CellState::kDamaged},
      {10, CellState::kReserved},   {12, CellState::kContiguous}, {13, CellState::kDamaged},
      {14, CellState::kFragmented}, {17, CellState::kFree},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClusterState(m, a, c.cluster), c.state) << "cluster " << c.cluster;
  }
}

TEST(ClusterMapTest, OneCellPerClusterAfterTheSystemArea) {
  const VolumeModel m = SmallModel();
  const ClusterMap map = BuildClusterMap(m, Analyze(m, 10), 1000);
  EXPECT_EQ(map.clustersPerCell, 1u);
  EXPECT_EQ(map.systemUnits, 2u);
  ASSERT_EQ(map.cells.size(), 18u);
  EXPECT_EQ(map.cells[0], CellState::kReserved);
  EXPECT_EQ(map.cells[1], CellState::kReserved);
  EXPECT_EQ(map.CellOfCluster(2), 2u);
  EXPECT_EQ(map.cells[map.CellOfCluster(3)], CellState::kContiguous);
}

TEST(ClusterMapTest, GroupedCellShowsTheStateThatMattersMost) {
  const VolumeModel m = SmallModel();
  // 18 units in at most 5 cells: 4 units a cell.
  const ClusterMap map = BuildClusterMap(m, Analyze(m, 10), 5);
  EXPECT_EQ(map.clustersPerCell, 4u);
  ASSERT_EQ(map.cells.size(), 5u);
  EXPECT_EQ(map.cells[0], CellState::kReserved);    // system, system, dir, whole
  EXPECT_EQ(map.cells[1], CellState::kFragmented);  // split, free, split, free
  EXPECT_EQ(map.cells[2], CellState::kReserved);    // lost, free, bad, free
  EXPECT_EQ(map.cells[3], CellState::kDamaged);     // x, shared, y, free
  EXPECT_EQ(map.cells[4], CellState::kFree);        // free, free
}

// A FAT32 model of one-sector clusters 2..39 behind 2 system units, in 5
// cells of 8 units: /few (one run) in 2-4; /split in 5, 7-13 and 6; /dir, a
// directory in two runs, in 14-18 and 25; /one in 19; /split2 in 20-21 and
// 24; the rest free.
VolumeModel ShareModel() {
  VolumeModel m;
  m.layout.type = fatview::FatType::kFat32;
  m.layout.bytesPerSector = 512;
  m.layout.sectorsPerCluster = 1;
  m.layout.firstDataSector = 2;
  m.layout.clusterCount = 38;
  m.fat.assign(40, 0);
  const auto chain = [&m](std::initializer_list<std::uint32_t> clusters) {
    const std::uint32_t* c = clusters.begin();
    for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
      m.fat[c[i]] = c[i + 1];
    }
    m.fat[c[clusters.size() - 1]] = 0x0FFFFFFF;
  };
  chain({2, 3, 4});
  m.AddNode("/few", 2, 3 * 512, false);
  chain({5, 7, 8, 9, 10, 11, 12, 13, 6});
  m.AddNode("/split", 5, 9 * 512, false);
  chain({14, 15, 16, 17, 18, 25});  // a directory of two runs: not a fragmented file
  m.AddNode("/dir", 14, 0, true);
  chain({19});
  m.AddNode("/one", 19, 512, false);
  chain({20, 21, 24});
  m.AddNode("/split2", 20, 3 * 512, false);
  return m;
}

TEST(ClusterMapTest, AFragmentedCellIsShadedByTheShareOfItsUsedClustersInFragmentedFiles) {
  const VolumeModel m = ShareModel();
  const VolumeAnalysis a = Analyze(m, 10);
  const ClusterMap map = BuildClusterMap(m, a, 5);
  ASSERT_EQ(map.clustersPerCell, 8u);
  ASSERT_EQ(map.fragmentedSteps.size(), map.cells.size());
  // Cell 0: 2 system units, /few's 3 clusters and 1 of /split: reserved,
  // whatever its share.
  EXPECT_EQ(map.cells[0], CellState::kReserved);
  // Cell 1, clusters 8-15: 6 of /split, 2 of /dir: 6 of 8, over 50%.
  EXPECT_EQ(map.cells[1], CellState::kFragmented);
  EXPECT_EQ(map.fragmentedSteps[1], 3u);
  EXPECT_STREQ(CellFill(map, 1), FragmentedColour(3));
  // Cell 2, clusters 16-23: 3 of /dir, /one, 2 of /split2, 2 free: 2 of 6
  // used, over 25%; free clusters are not in the share.
  EXPECT_EQ(map.cells[2], CellState::kFragmented);
  EXPECT_EQ(map.fragmentedSteps[2], 2u);
  // Cell 3, clusters 24-31: 1 of /split2, 1 of /dir: half.
  EXPECT_EQ(map.fragmentedSteps[3], 2u);
  // Cell 4, clusters 32-39: free: no share, the free colour.
  EXPECT_EQ(map.fragmentedSteps[4], 0u);
  EXPECT_STREQ(CellFill(map, 4), CellColour(CellState::kFree));

  // One cluster a cell: a fragmented file's cluster is all of the cell.
  const ClusterMap single = BuildClusterMap(m, a, 1000);
  EXPECT_STREQ(CellFill(single, single.CellOfCluster(6)), CellColour(CellState::kFragmented));
  EXPECT_STREQ(CellFill(single, single.CellOfCluster(19)), CellColour(CellState::kContiguous));

  // The steps' bounds: a share just over a quarter is the second step.
  EXPECT_EQ(FragmentedStep(1, 400), 1u);
  EXPECT_EQ(FragmentedStep(100, 400), 1u);
  EXPECT_EQ(FragmentedStep(101, 400), 2u);
  EXPECT_EQ(FragmentedStep(399, 400), 4u);
  EXPECT_EQ(FragmentedStep(0, 400), 0u);
}

TEST(MapSummaryTest, FilesAreCountedOverOneDenominatorAndNounsAgreeWithCounts) {
  VolumeModel m = ShareModel();
  m.AddNode("/empty", 0, 0, false);  // a file of no clusters: in the count of all files only
  const VolumeAnalysis a = Analyze(m, 10);
  const std::vector<std::string> lines = MapSummary(m, a, BuildClusterMap(m, a, 5));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "FAT32, 38 clusters of 512 bytes, 8 clusters per cell");
  EXPECT_EQ(lines[1], "22 used, 16 free in 2 runs, 0 bad, 0 lost");
  EXPECT_EQ(lines[2],
            "4 files with clusters, 2 fragmented (50.0%), 1.75 fragments per file; 5 files in "
            "all, 1 directory");
}

TEST(SvgWriterTest, TheLegendHasAShadePerStepOnlyWhereCellsGroupClusters) {
  const VolumeModel m = ShareModel();
  const VolumeAnalysis a = Analyze(m, 10);
  const std::string grouped = RenderSvg(BuildClusterMap(m, a, 5), "t", {});
  const std::string legend = grouped.substr(grouped.find("<g id=\"legend\">"));
  for (unsigned step = 1; step <= kFragmentedSteps; ++step) {
    EXPECT_NE(legend.find(std::string("fill=\"") + FragmentedColour(step) + "\""),
              std::string::npos)
        << step;
  }
  EXPECT_NE(legend.find(">fragmented files: up to 25% of the cell&apos;s used clusters<"),
            std::string::npos)
      << legend;
  EXPECT_NE(legend.find(">fragmented files: over 75% and up to 100% of the cell&apos;s used "
                        "clusters<"),
            std::string::npos)
      << legend;
  const std::string single = RenderSvg(BuildClusterMap(m, a, 1000), "t", {});
  EXPECT_NE(single.find(">fragmented file</text>"), std::string::npos);
  EXPECT_EQ(single.find("used clusters"), std::string::npos);
}

// The map's size is bounded by its cells, not by the files: 100,000 files
// of one cluster each under one directory, in 512 cells, give titles of a
// bounded number of lines each, and an SVG of at most a few hundred bytes
// a cell.
TEST(SvgWriterTest, TheSizeOfAMapOfManyFilesIsBoundedByItsCells) {
  constexpr std::uint32_t kFiles = 100000;
  VolumeModel m;
  m.layout.type = fatview::FatType::kFat32;
  m.layout.bytesPerSector = 512;
  m.layout.sectorsPerCluster = 1;
  m.layout.firstDataSector = 2;
  m.layout.clusterCount = kFiles + 2;
  m.fat.assign(kFiles + 4, 0);
  const std::size_t root = m.AddNode("/", 2, 0, true);
  m.fat[2] = 0x0FFFFFFF;
  const std::size_t dir = m.AddNode("Directory", 3, 0, true, static_cast<std::uint32_t>(root));
  m.fat[3] = 0x0FFFFFFF;
  for (std::uint32_t i = 0; i < kFiles; ++i) {
    m.AddNode("File number " + std::to_string(i) + ".bin", 4 + i, 512, false,
              static_cast<std::uint32_t>(dir));
    m.fat[4 + i] = 0x0FFFFFFF;
  }
  const VolumeAnalysis a = Analyze(m, 10);
  const ClusterMap map = BuildClusterMap(m, a, 512);
  CellTitles titles(m, a, map);
  std::size_t mostLines = 0;
  const std::string svg =
      RenderSvg(map, "t", {}, [&](std::uint32_t cell, std::vector<std::string>* lines) {
        const std::size_t n = titles.Lines(cell, lines);
        mostLines = std::max(mostLines, n);
        return n;
      });
  EXPECT_LE(map.cells.size(), 512u);
  EXPECT_EQ(mostLines, 2 + kTitleNames + 1);  // head, counts, the names, "and N more"
  EXPECT_LE(svg.size(), map.cells.size() * 600 + 8192) << "bytes for " << map.cells.size();
}

TEST(SvgWriterTest, EveryCellIsARectangleWithATitleAndRowsAreNumbered) {
  ClusterMap map;
  map.clustersPerCell = 2;
  map.systemUnits = 3;
  map.cells.assign(kMapColumns * 5 + 2, CellState::kFree);
  map.units = map.cells.size() * 2;
  map.cells[0] = CellState::kReserved;
  map.cells[1] = CellState::kReserved;
  const std::string svg =
      RenderSvg(map, "t", {}, [](std::uint32_t cell, std::vector<std::string>* lines) {
        lines->assign({"cell " + std::to_string(cell), "second <line>"});
        return std::size_t{2};
      });
  const std::size_t cellsAt = svg.find("<g id=\"cells\">");
  const std::size_t legendAt = svg.find("<g id=\"legend\">");
  ASSERT_LT(cellsAt, legendAt);
  std::size_t rects = 0;
  for (std::size_t at = cellsAt; (at = svg.find("<rect ", at + 1)) < legendAt;) {
    ++rects;
  }
  EXPECT_EQ(rects, map.cells.size()) << "one rectangle per cell";
  // Cell kMapColumns starts the second row, right below cell 0.
  const MapPoint row0 = CellOrigin(0, 0);
  const MapPoint row1 = CellOrigin(0, kMapColumns);
  EXPECT_EQ(row1.x, row0.x);
  EXPECT_EQ(row1.y - row0.y, kCellPitch);
  EXPECT_NE(svg.find("<rect x=\"" + std::to_string(row1.x) + "\" y=\"" + std::to_string(row1.y) +
                     "\" width=\"5\" height=\"5\" fill=\"" + CellColour(CellState::kFree) +
                     "\"><title>cell " + std::to_string(kMapColumns) +
                     "\nsecond &lt;line&gt;</title></rect>"),
            std::string::npos)
      << svg.substr(0, 4000);
  // Rows 0 and 4 are labelled; row 0 starts in the system area and has no
  // cluster to name; row 4 starts at unit 4 * 128 * 2 = 1024, which is
  // cluster 1024 - 3 + 2; row 1 (cluster 255) has no label.
  static_assert(kMapColumns == 128 && kRowsPerLabel == 4);
  EXPECT_NE(svg.find(">1023</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">255</text>"), std::string::npos);
}

// The title lines of every cell of a map of the model.
std::vector<std::vector<std::string>> Titles(const VolumeModel& m, std::uint32_t maxCells) {
  const VolumeAnalysis a = Analyze(m, 10);
  const ClusterMap map = BuildClusterMap(m, a, maxCells);
  CellTitles titles(m, a, map);
  std::vector<std::vector<std::string>> all;
  std::vector<std::string> lines;
  for (std::uint32_t cell = 0; cell < map.cells.size(); ++cell) {
    const std::size_t n = titles.Lines(cell, &lines);
    all.emplace_back(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return all;
}

using Lines = std::vector<std::string>;

TEST(CellTitlesTest, EachCellNamesItsClustersStateAndFiles) {
  const std::vector<Lines> one = Titles(SmallModel(), 1000);
  ASSERT_EQ(one.size(), 18u);
  EXPECT_EQ(one[0], (Lines{"sectors 0-1: system area (reserved sectors, FATs)"}));
  EXPECT_EQ(one[1], (Lines{"sector 2: system area (reserved sectors, FATs)"}));
  EXPECT_EQ(one[2], (Lines{"cluster 2: directory", "/dir/"}));
  EXPECT_EQ(one[3], (Lines{"cluster 3: file in one run", "/whole"}));
  EXPECT_EQ(one[6], (Lines{"cluster 6: fragmented file", "/split"}));
  EXPECT_EQ(one[7], (Lines{"cluster 7: free"}));
  EXPECT_EQ(one[8], (Lines{"cluster 8: lost or cross-linked"}));
  EXPECT_EQ(one[10], (Lines{"cluster 10: system area or bad"}));
  EXPECT_EQ(one[13], (Lines{"cluster 13: lost or cross-linked", "/x"}));

  // 4 units a cell: counts, and every file once however many of its
  // clusters the cell holds.
  const std::vector<Lines> four = Titles(SmallModel(), 5);
  ASSERT_EQ(four.size(), 5u);
  EXPECT_EQ(four[0], (Lines{"sectors 0-2 and clusters 2-3: system area (reserved sectors, FATs)",
                            "2 in use", "/dir/", "/whole"}));
  EXPECT_EQ(four[1],
            (Lines{"clusters 4-7: fragmented file",
                   "2 in use, 2 free; 2 of the 2 in use in fragmented files (100%)", "/split"}));
  EXPECT_EQ(four[2], (Lines{"clusters 8-11: system area or bad", "1 lost, 1 bad, 2 free"}));
  EXPECT_EQ(four[3], (Lines{"clusters 12-15: lost or cross-linked",
                            "3 in use, 1 cross-linked, 1 free; 1 of the 3 in use in "
                            "fragmented files (33%)",
                            "/x", "/y"}));
  EXPECT_EQ(four[4], (Lines{"clusters 16-17: free", "2 free"}));
}

TEST(CellTitlesTest, ManyFilesLongPathsAndHostileNames) {
  VolumeModel m;
  m.layout.type = fatview::FatType::kFat32;
  m.layout.bytesPerSector = 512;
  m.layout.sectorsPerCluster = 1;
  m.layout.firstDataSector = 2;
  m.layout.clusterCount = 20;
  m.fat.assign(22, 0);
  const std::size_t root = m.AddNode("/", 2, 0, true);
  m.fat[2] = 0x0FFFFFFF;
  const std::string deep(300, 'd');
  const std::size_t dir =
      m.AddNode(deep + "\xC3\xA9", 3, 0, true, static_cast<std::uint32_t>(root));
  m.fat[3] = 0x0FFFFFFF;
  const char* names[] = {"a\x1b[31m/b", "c<&>", "e", "f", "g", "h", "i"};
  for (std::uint32_t i = 0; i < 7; ++i) {
    m.AddNode(names[i], 4 + i, 512, false, static_cast<std::uint32_t>(dir));
    m.fat[4 + i] = 0x0FFFFFFF;
  }
  const std::vector<Lines> titles = Titles(m, 1);
  ASSERT_EQ(titles.size(), 1u);
  const Lines& t = titles[0];
  ASSERT_EQ(t.size(), 2u + kTitleNames + 1) << ::testing::PrintToString(t);
  EXPECT_EQ(t[0], "sectors 0-1 and clusters 2-21: system area (reserved sectors, FATs)");
  EXPECT_EQ(t[1], "9 in use, 11 free");
  EXPECT_EQ(t[2], "/");
  // A path longer than a line keeps its end, cut at a character.
  EXPECT_LE(t[3].size(), kTitleLineBytes + 3);
  EXPECT_TRUE(std::string_view(t[3]).starts_with("\xE2\x80\xA6")) << t[3];
  EXPECT_TRUE(std::string_view(t[3]).ends_with("d\xC3\xA9/")) << "the directory's own name is kept";
  EXPECT_TRUE(std::string_view(t[4]).ends_with("\xC3\xA9/a\\x1b[31m\\x2fb")) << t[4];
  EXPECT_TRUE(std::string_view(t[5]).ends_with("\xC3\xA9/c<&>")) << t[5];
  EXPECT_EQ(t.back(), "and 5 more");

  // In the SVG every line is escaped, and the text stays XML.
  const VolumeAnalysis a = Analyze(m, 10);
  const ClusterMap map = BuildClusterMap(m, a, 1);
  CellTitles lines(m, a, map);
  const std::string svg =
      RenderSvg(map, "t", {}, [&lines](std::uint32_t cell, std::vector<std::string>* out) {
        return lines.Lines(cell, out);
      });
  EXPECT_NE(svg.find("/c&lt;&amp;&gt;\n"), std::string::npos);
  EXPECT_EQ(svg.find('\x1b'), std::string::npos);
}

TEST(SvgWriterTest, TitleAndSummaryAreEscaped) {
  ClusterMap map;
  map.cells.assign(1, CellState::kFree);
  const std::string svg = RenderSvg(map, "a<b>&\"c\x01", {"x & y"});
  EXPECT_NE(svg.find("a&lt;b&gt;&amp;&quot;c\\x01"), std::string::npos);
  EXPECT_NE(svg.find("x &amp; y"), std::string::npos);
  EXPECT_EQ(svg.find("a<b"), std::string::npos);
}

TEST(RunsPathTest, EveryPathFormBecomesTheLibrarysForm) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"/DCIM/Long Name.jpg", "C:\\DCIM\\Long Name.jpg"},
      {"DCIM/x.jpg", "C:\\DCIM\\x.jpg"},
      {"C:\\DCIM\\x.jpg", "C:\\DCIM\\x.jpg"},
      {"d:/DCIM/x.jpg", "C:\\DCIM\\x.jpg"},
      {"\\\\DCIM\\x.jpg", "C:\\DCIM\\x.jpg"},
      {"/", "C:\\"},
      {"1:/x", "C:\\1:\\x"},  // not a drive letter: kept as a name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLibraryPath(c.given, 'C'), c.expected) << c.given;
  }
}

}  // namespace
}  // namespace fatextents::tool
