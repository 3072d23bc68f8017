// Cluster states, their grouping into cells, the SVG text, and the path forms
// that `runs` takes, all without a volume.
#include <gtest/gtest.h>

#include <string>

#include "commands/runs_command.h"
#include "output/cluster_map.h"
#include "output/svg_writer.h"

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

TEST(SvgWriterTest, EqualCellsInARowShareOneRectangleAndRowsBreak) {
  ClusterMap map;
  map.cells.assign(kMapColumns + 2, CellState::kFree);
  map.cells[0] = CellState::kReserved;
  const std::string svg = RenderSvg(map, "t", {});
  const std::string free = CellColour(CellState::kFree);
  // Row 0: one reserved cell, then kMapColumns - 1 free ones; row 1: 2 free.
  const MapPoint row0 = CellOrigin(0, 1);
  const MapPoint row1 = CellOrigin(0, kMapColumns);
  EXPECT_NE(svg.find("<rect x=\"" + std::to_string(row0.x) + "\" y=\"" + std::to_string(row0.y) +
                     "\" width=\"" + std::to_string((kMapColumns - 1) * kCellPitch - 1) +
                     "\" height=\"5\" fill=\"" + free + "\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<rect x=\"" + std::to_string(row1.x) + "\" y=\"" + std::to_string(row1.y) +
                     "\" width=\"" + std::to_string(2 * kCellPitch - 1) + "\""),
            std::string::npos);
  EXPECT_EQ(row1.y - row0.y, kCellPitch);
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
