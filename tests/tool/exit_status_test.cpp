// Every exit status of the command, and the one line on stderr that says
// what went wrong, naming the volume or the path and the reason. And the
// statuses on damaged volumes, each shape of damage crafted into an image
// made by mkfs.fat and mtools, held against fsck.fat -n on the same image.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <tuple>

#include "support/mtools_image.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

// One row of the command-line table. The name becomes the suffix of the test's name, so it must be
// unique and hold only letters, digits and underscores. The args hold placeholders because gtest
// expands the table before the fixture has made any image, when no path is known yet.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // "@IMG" the FAT16 image, "@FAT12", "@JUNK", "@OUT"
  int status;
  // Otherwise a substring of stderr, not the whole text, so a row can leave out the parts that
  // vary or that another row pins down.
  const char* stderrHas;  // "" for an empty stderr
};

// The images are built once for the whole suite and shared by its cases, so a row must not change
// them; a row that needs an output file writes to "@OUT" instead.
class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {
 protected:
  static void SetUpTestSuite() {
    fat16_ = new MtoolsImage({.fatBits = 16, .sizeKiB = 8192});
    fat12_ = new MtoolsImage({.fatBits = 12, .sizeKiB = 1440});
    ASSERT_TRUE(fat16_->ok() && fat12_->ok());
    ASSERT_TRUE(fat16_->Write("/Hello world.txt", "hello"));
    junk_ = fat16_->path() + ".junk";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the first case opens the file. Read as a boot sector, the bytes-per-sector field is 0x6A6A
    // (27242), which no FAT volume can have.
    std::ofstream(junk_) << std::string(4096, 'j');
  }
  static void TearDownTestSuite() {
    (void)std::remove(junk_.c_str());
    delete fat16_;
    delete fat12_;
  }
  // Pointers, so that no image tool runs during static initialization; they stay null until
  // SetUpTestSuite, and nothing evaluated earlier, the parameter table included, may use them.
  static MtoolsImage* fat16_;
  static MtoolsImage* fat12_;
  static std::string junk_;
};

MtoolsImage* ExitStatusTest::fat16_ = nullptr;
MtoolsImage* ExitStatusTest::fat12_ = nullptr;
std::string ExitStatusTest::junk_;

// Replaces each argument that is exactly a placeholder, runs the tool once, then checks status and
// stderr. A placeholder inside a longer argument is passed on unchanged.
TEST_P(ExitStatusTest, StatusAndMessage) {
  const ExitCase& c = GetParam();
  std::vector<std::string> args;
  // Named after the FAT16 image even when the row maps the FAT12 one. It is removed right after
  // the run, and the result of the removal is ignored because most rows never create it.
  const std::string out = fat16_->path() + ".svg";
  for (const std::string& a : c.args) {
    if (a == "@IMG") {
      args.push_back(fat16_->path());
    } else if (a == "@FAT12") {
      args.push_back(fat12_->path());
    } else if (a == "@JUNK") {
      args.push_back(junk_);
    } else if (a == "@OUT") {
      args.push_back(out);
    } else {
      args.push_back(a);
    }
  }
  const ToolResult result = RunTool(args);
  (void)std::remove(out.c_str());
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  // The empty string needs its own branch: find("") succeeds on any text, so the substring check
  // would let unexpected messages through on a row that demands silence.
  if (std::string(c.stderrHas).empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;
  }
}

// The rows keep three statuses apart: 0 for success, 1 for a path that was not found on a readable
// volume, 2 for bad usage, a volume that cannot be opened or used, or a map that cannot be
// written. The limit of --cells is tried on both sides, 262144 accepted and 262145 refused, as
// well as at 0 and with text that is no number.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExitStatusTest,
    ::testing::Values(
        ExitCase{"HelpIsNoError", {"--help"}, 0, ""},
        ExitCase{"VersionIsNoError", {"--version"}, 0, ""},
        ExitCase{"RunsFoundEveryPath", {"runs", "@IMG", "/Hello world.txt"}, 0, ""},
        ExitCase{"RunsMissedAPath",
                 {"runs", "@IMG", "/Hello world.txt", "/gone.txt"},
                 1,
                 "/gone.txt: no such file or directory"},
        ExitCase{"ReportOnAGoodVolume", {"report", "@IMG"}, 0, ""},
        ExitCase{"MapOnAGoodVolume", {"map", "@IMG", "@OUT"}, 0, ""},
        ExitCase{"NoCommand", {}, 2, "A subcommand is required"},
        ExitCase{"UnknownCommand", {"defrag", "@IMG"}, 2, "subcommand"},
        ExitCase{"UnknownOption", {"report", "--fast", "@IMG"}, 2, "--fast"},
        ExitCase{"RunsWithoutPath", {"runs", "@IMG"}, 2, "PATH is required"},
        ExitCase{"RunsWithAnEmptyPath",
                 {"runs", "@IMG", ""},
                 2,
                 "PATH: an empty PATH names no file (the root is / or C:\\)"},
        ExitCase{"FilesWithAnEmptyPathAmongOthers",
                 {"files", "@IMG", "/Hello world.txt", ""},
                 2,
                 "PATH: an empty PATH names no file (the root is / or C:\\)"},
        ExitCase{"TopIsNotANumber", {"report", "--top", "many", "@IMG"}, 2, "--top"},
        ExitCase{"NoCellsAtAll", {"map", "--cells", "0", "@IMG", "@OUT"}, 2, "--cells"},
        ExitCase{"MostCellsMapped", {"map", "--cells", "262144", "@IMG", "@OUT"}, 0, ""},
        ExitCase{"CellsPastTheCap",
                 {"map", "--cells", "262145", "@IMG", "@OUT"},
                 2,
                 "--cells: 1 to 262144 cells (each is an SVG element with a title: more make a "
                 "file too large for a browser to open), not 262145"},
        ExitCase{"CellsNotACount",
                 {"map", "--cells", "16M", "@IMG", "@OUT"},
                 2,
                 "1 to 262144 cells (each is an SVG element with a title: more make a file too "
                 "large for a browser to open), not '16M'"},
        ExitCase{"RunsOnMissingVolume",
                 {"runs", "/nonexistent/vol.img", "/x"},
                 2,
                 "/nonexistent/vol.img: cannot open: No such file or directory"},
        ExitCase{"ReportOnMissingVolume",
                 {"report", "/nonexistent/vol.img"},
                 2,
                 "/nonexistent/vol.img: cannot open"},
        ExitCase{"MapOnMissingVolume",
                 {"map", "/nonexistent/vol.img", "@OUT"},
                 2,
                 "/nonexistent/vol.img: cannot open"},
        ExitCase{"RunsOnNoFatVolume", {"runs", "@JUNK", "/x"}, 2, "not a FAT16/FAT32 volume"},
        ExitCase{"ReportOnNoFatVolume", {"report", "@JUNK"}, 2, "not a FAT16/FAT32 volume"},
        // A FAT12 floppy opens like any FAT volume, in every command.
        ExitCase{"RunsOnFat12", {"runs", "@FAT12", "/x"}, 1, "/x: no such file or directory"},
        ExitCase{"RunsOfTheFat12Root", {"runs", "@FAT12", "/"}, 0, ""},
        ExitCase{"ReportOnFat12", {"report", "@FAT12"}, 0, ""},
        ExitCase{"FilesOnFat12", {"files", "@FAT12"}, 0, ""},
        ExitCase{"MapOnFat12", {"map", "@FAT12", "@OUT"}, 0, ""},
        ExitCase{"MapToAnUnwritablePlace",
                 {"map", "@IMG", "/nonexistent/dir/map.svg"},
                 2,
                 "/nonexistent/dir/map.svg: cannot write the map"}),
    [](const ::testing::TestParamInfo<ExitCase>& param) { return std::string(param.param.name); });

// A fresh image of each FAT type holding /A.TXT and /B.TXT (3 clusters
// each, one after the other) and /DIR/C.TXT, for one shape of damage.
class DamagedImage {
 public:
  // FAT32 needs at least 65525 clusters, hence the larger image: 34 MiB is 69632 sectors of 512
  // bytes, which leaves enough with one sector to a cluster. The damage table counts on such
  // 512-byte clusters for both types.
  explicit DamagedImage(int fatBits)
      : image_({.fatBits = fatBits, .sizeKiB = fatBits == 32 ? 34u * 1024 : 8192}) {
    // The order matters: /A.TXT and /B.TXT are written back to back so that their clusters follow
    // each other, and /DIR must exist before its file. 1400 bytes fill two clusters of 512 and
    // part of a third. The first step that fails stops the rest and leaves ok() false, which a
    // test must check before it does any damage.
    ok_ = image_.ok() && image_.Write("/A.TXT", std::string(1400, 'a')) &&
          image_.Write("/B.TXT", std::string(1400, 'b')) && image_.Mkdir("/DIR") &&
          image_.Write("/DIR/C.TXT", "c");
    layout_ = ReadLayout(image_.Bytes());
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return image_.path(); }
  const ImageLayout& layout() const { return layout_; }
  // A FAT32 entry uses only its low 28 bits, so its mark has the top four clear. The choice covers
  // FAT16 and FAT32 alone, the two types this class is made with.
  std::uint32_t EndMark() const { return layout_.fatBits == 32 ? 0x0FFFFFFFu : 0xFFFFu; }

  // The clusters of a file in chain order, as mshowfat shows them.
  std::vector<std::uint32_t> Clusters(const std::string& path) {
    // mshowfat gives runs, which are expanded here to one number per cluster: start 5 with count 3
    // becomes 5, 6, 7. Callers index the result directly, so they must ask for a file with enough
    // clusters, and do so before they alter its chain.
    std::vector<MtoolsRun> runs;
    EXPECT_TRUE(image_.ShowFat(path, &runs)) << image_.error();
    std::vector<std::uint32_t> clusters;
    for (const MtoolsRun& run : runs) {
      for (std::uint32_t i = 0; i < run.count; ++i) {
        clusters.push_back(run.start + i);
      }
    }
    return clusters;
  }
  bool SetFat(std::uint32_t cluster, std::uint32_t value) {
    return PatchFatEntry(image_.path(), layout_, cluster, value);
  }
  // Writes DIR_FileSize of the root entry whose DIR_Name is name11.
  bool SetRootEntrySize(const char* name11, std::uint32_t size) {
    // Finds the entry by comparing raw bytes, so name11 must be the stored form: exactly 11
    // characters, padded with spaces and without a dot, as "A       TXT". Returns false if no slot
    // matches, which fails the test instead of leaving the volume undamaged.
    const std::vector<std::uint8_t> bytes = image_.Bytes();
    const ImageLayout& l = layout_;
    // On FAT32 the root directory is a cluster chain, found through its first cluster. On FAT16 it
    // is a fixed area right behind the last FAT, and its length comes from the entry count.
    const std::uint64_t root =
        l.fatBits == 32
            ? l.ClusterOffset(l.rootCluster)
            : std::uint64_t{l.reservedSectors + l.numFats * l.sectorsPerFat} * l.bytesPerSector;
    // Only the first cluster of a FAT32 root is searched. With 512-byte clusters that is 16 slots
    // of 32 bytes, enough for the few entries made here.
    const std::uint64_t rootBytes = l.fatBits == 32 ? l.ClusterBytes() : l.rootEntries * 32u;
    for (std::uint64_t at = root; at + 32 <= root + rootBytes; at += 32) {
      if (std::equal(name11, name11 + 11, bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
        // Opened for both reading and writing, because opening for output alone would truncate the
        // image.
        std::fstream file(image_.path(), std::ios::binary | std::ios::in | std::ios::out);
        // The field is little-endian whatever the host: 2000 is 0x7D0, stored as D0 07 00 00.
        const char le[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                            static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
        file.seekp(static_cast<std::streamoff>(at + 28));  // DIR_FileSize
        file.write(le, 4);
        return static_cast<bool>(file);
      }
    }
    return false;
  }
  // Replaces the whole image, so the layout read earlier no longer describes it and SetFat or
  // SetRootEntrySize must not follow.
  bool MakeUnusable() {
    std::ofstream(image_.path(), std::ios::binary | std::ios::trunc) << std::string(4096, 'j');
    return true;
  }

 private:
  MtoolsImage image_;
  ImageLayout layout_;
  bool ok_ = false;
};

// One kind of damage and what each command should say of it. The damage function returns whether
// the change was made, and the test asserts this, so a patch that failed is not taken for a wrong
// diagnosis.
struct DamageShape {
  const char* name;
  std::function<bool(DamagedImage&)> damage;
  int status;  // of report and map, and of fsck.fat -n
  // All that report says on stderr, each line after "fatextents: IMG: ".
  const char* reportStderr;
  // This may be a file the damage does not touch: with lost clusters alone, report gives 1 while
  // runs on /A.TXT still gives 0.
  std::string runsPath;  // the file `runs` is asked for
  int runsStatus;
  const char* runsStderrHas;  // "" for an empty stderr
  bool runsPrinted;           // whether runs prints the file's runs
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it, the struct
// would be shown as a dump of its bytes.
void PrintTo(const DamageShape& shape, std::ostream* out) { *out << shape.name; }

class DamageStatusTest : public ::testing::TestWithParam<std::tuple<DamageShape, int>> {};

// Damages a fresh image once, then runs fsck.fat and each command on that same state. The -n
// option keeps fsck.fat from repairing anything, so the commands that run after it still see the
// damage.
TEST_P(DamageStatusTest, StatusAsFsckGivesIt) {
  const DamageShape& shape = std::get<0>(GetParam());
  DamagedImage image(std::get<1>(GetParam()));
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(shape.damage(image));

  std::string fsckOutput;
  const int fsck = RunProgramStatus({"fsck.fat", "-n", image.path()}, &fsckOutput);
  const ToolResult report = RunTool({"report", image.path()});
  const ToolResult reportJson = RunTool({"report", "--json", image.path()});
  const std::string svg = image.path() + ".svg";
  const ToolResult map = RunTool({"map", image.path(), svg});
  (void)std::remove(svg.c_str());
  const ToolResult runs = RunTool({"runs", image.path(), shape.runsPath});
  const ToolResult files = RunTool({"files", image.path()});

  if (shape.status == 2) {
    // fsck.fat says 1 of a boot sector it cannot use; this command keeps 1
    // for damage it found and says 2.
    EXPECT_NE(fsck, 0) << fsckOutput;
  } else {
    EXPECT_EQ(fsck, shape.status) << fsckOutput;
  }
  EXPECT_EQ(report.status, shape.status) << report.err;
  EXPECT_EQ(reportJson.status, shape.status) << reportJson.err;
  EXPECT_EQ(map.status, shape.status) << map.err;
  EXPECT_EQ(files.status, shape.status) << files.err;
  // files counts the lost clusters as report does.
  std::smatch lost;
  // A named string, because the match results hold iterators into it and would dangle if it were a
  // temporary.
  const std::string reportSays = shape.reportStderr;
  if (std::regex_search(reportSays, lost, std::regex("([0-9]+) lost cluster"))) {
    // The leading ": " ties the count to the start of the message, so an expected "1 lost cluster"
    // is not found inside "11 lost cluster".
    EXPECT_NE(files.err.find(": " + lost.str(0)), std::string::npos) << files.err;
  } else {
    EXPECT_EQ(files.err.find("lost cluster"), std::string::npos) << files.err;
  }
  // Puts the tool's prefix before each line of the table's text, so a shape with two lines expects
  // two prefixed lines. An empty text gives no lines at all, and the exact comparison below then
  // demands an empty stderr.
  std::string expected;
  std::istringstream lines(shape.reportStderr);
  for (std::string line; std::getline(lines, line);) {
    expected += "fatextents: " + image.path() + ": " + line + "\n";
  }
  EXPECT_EQ(report.err, expected) << report.out;
  EXPECT_EQ(map.err, report.err);
  EXPECT_EQ(reportJson.err, report.err);
  EXPECT_EQ(runs.status, shape.runsStatus) << runs.err;
  if (std::string(shape.runsStderrHas).empty()) {
    EXPECT_EQ(runs.err, "");
  } else {
    EXPECT_NE(runs.err.find(shape.runsStderrHas), std::string::npos) << runs.err;
  }
  // The runs the library returned are printed whatever the status.
  EXPECT_EQ(runs.out.find("  run 1 ") != std::string::npos, shape.runsPrinted) << runs.out;

  // files on the damage: the document as the schema has it, and a file's
  // byte ranges one per run that holds data, none of them past its size,
  // however its chain disagrees with it.
  const ToolResult filesJson = RunTool({"files", "--json", image.path()});
  EXPECT_EQ(filesJson.status, shape.status) << filesJson.err;
  // Every command's document as the schema has it, on every damage.
  const ToolResult runsJson = RunTool({"runs", "--json", image.path(), shape.runsPath});
  const ToolResult deletedJson = RunTool({"files", "--json", "--deleted", image.path()});
  // On a volume that cannot be used, the JSON output is an error document, which has no file list
  // to go through.
  const bool stopped = shape.status == 2;
  EXPECT_EQ(SchemaFaults(reportJson.out, stopped ? "error_document" : "report_document"), "");
  EXPECT_EQ(SchemaFaults(runsJson.out, stopped ? "error_document" : "runs_document"), "");
  EXPECT_EQ(SchemaFaults(deletedJson.out, stopped ? "error_document" : "files_document"), "");
  if (shape.status != 2) {
    EXPECT_EQ(SchemaFaults(filesJson.out, "files_document"), "");
    const nlohmann::json doc = nlohmann::json::parse(filesJson.out);
    for (const nlohmann::json& file : doc["files"]) {
      SCOPED_TRACE(file["path"].get<std::string>());
      // A run past the end of the file's data has no byte range, so there may be fewer ranges than
      // extents. With the size cut to 100, the three clusters of /A.TXT cover 1536 bytes, yet its
      // ranges may add up to 100 at most.
      EXPECT_LE(file["byte_ranges"].size(), file["extents"].size());
      // FAT stores a size of 0 in a directory's entry, so the stored size is no bound for its
      // bytes.
      if (file["directory"].get<bool>()) {
        continue;
      }
      std::uint64_t bytes = 0;
      for (const nlohmann::json& range : file["byte_ranges"]) {
        bytes += range[1].get<std::uint64_t>();
      }
      EXPECT_LE(bytes, file["size"].get<std::uint64_t>());
    }
  }
}

// The expected counts follow from files of 1400 bytes in three 512-byte clusters. A size of 2000
// needs four clusters and 100 needs one, so both disagree with a chain of three. Freeing the entry
// of the second cluster of /A.TXT leaves a chain of two that ends badly, and its third cluster,
// which nothing reaches any more, is the one lost cluster.
const DamageShape kDamageShapes[] = {
    {"Clean", [](DamagedImage&) { return true; }, 0, "", "/A.TXT", 0, "", true},
    {"SizeLargerThanTheChain",
     [](DamagedImage& d) { return d.SetRootEntrySize("A       TXT", 2000); }, 1,
     "damage found: 1 chain that disagrees with its size", "/A.TXT", 1,
     ": /A.TXT: its chain disagrees with its size: 2000 bytes need 4 clusters of 512 bytes, the "
     "chain has 3\n",
     true},
    {"SizeSmallerThanTheChain",
     [](DamagedImage& d) { return d.SetRootEntrySize("A       TXT", 100); }, 1,
     "damage found: 1 chain that disagrees with its size", "/A.TXT", 1,
     "100 bytes need 1 cluster of 512 bytes, the chain has 3\n", true},
    {"ChainEndsOnAFreeEntry", [](DamagedImage& d) { return d.SetFat(d.Clusters("/A.TXT")[1], 0); },
     1,
     "damage found: 1 chain that disagrees with its size, 1 broken or circular chain, 1 lost "
     "cluster",
     "/A.TXT", 1, "1400 bytes need 3 clusters of 512 bytes, the chain has 2\n", true},
    {"CircularChain",
     [](DamagedImage& d) {
       // The last cluster points back to the first, so the chain has no end and runs has no
       // extents to print.
       const std::vector<std::uint32_t> a = d.Clusters("/A.TXT");
       return d.SetFat(a[2], a[0]);
     },
     1, "damage found: 1 broken or circular chain", "/A.TXT", 1,
     ": /A.TXT: the library cannot read its extents: BuildFileList - cluster chain loop\n", false},
    {"CrossLink",
     [](DamagedImage& d) {
       // The last cluster of /A.TXT now leads into the second of /B.TXT, so its chain is its own
       // three clusters plus two of the other's: five. The chain of /B.TXT is unchanged, so only
       // one file disagrees with its size.
       const std::uint32_t b = d.Clusters("/B.TXT")[1];
       return d.SetFat(d.Clusters("/A.TXT")[2], b);
     },
     1, "damage found: 1 chain that disagrees with its size, 1 cross-link", "/A.TXT", 1,
     "1400 bytes need 3 clusters of 512 bytes, the chain has 5\n", true},
    {"LostClusters",
     [](DamagedImage& d) {
       // Cluster numbers start at 2, so the highest is the count plus one: 1000 clusters are
       // numbered 2 to 1001. The last two are linked into a chain that no directory entry names,
       // far from the few clusters the files take at the start.
       const std::uint32_t last = d.layout().clusterCount + 1;
       return d.SetFat(last - 1, last) && d.SetFat(last, d.EndMark());
     },
     1, "damage found: 2 lost clusters", "/A.TXT", 0, "", true},
    {"DirectoryNotListedInFull",
     [](DamagedImage& d) {
       // The directory's only cluster points to itself. Its listing fails, so /DIR/C.TXT is not
       // reached and its single cluster counts as lost.
       const std::uint32_t dir = d.Clusters("/DIR")[0];
       return d.SetFat(dir, dir);
     },
     1,
     "/DIR: cluster chain loop\n"
     "damage found: 1 broken or circular chain, 1 lost cluster, 1 directory not listed in full",
     "/DIR/C.TXT", 1,
     ": /DIR/C.TXT: a directory on the path is damaged (a broken or circular chain, or a damaged "
     "entry)\n",
     false},
    {"UnusableVolume", [](DamagedImage& d) { return d.MakeUnusable(); }, 2,
     "not a FAT16/FAT32 volume: an unknown boot sector, with no usable FAT BPB (BPB_BytsPerSec is "
     "not 512, 1024, 2048 or 4096), no exFAT or NTFS name and no partition table",
     "/A.TXT", 2, "not a FAT16/FAT32 volume", false},
};

// Runs every shape on both FAT16 and FAT32 with the same expected text, so a new shape must not
// depend on the FAT type, for instance by naming a cluster number.
INSTANTIATE_TEST_SUITE_P(Shapes, DamageStatusTest,
                         ::testing::Combine(::testing::ValuesIn(kDamageShapes),
                                            ::testing::Values(16, 32)),
                         [](const ::testing::TestParamInfo<std::tuple<DamageShape, int>>& param) {
                           // The FAT type is part of the name because each shape occurs twice and
                           // gtest requires unique names, such as CrossLinkFat16 and
                           // CrossLinkFat32.
                           return std::string(std::get<0>(param.param).name) + "Fat" +
                                  std::to_string(std::get<1>(param.param));
                         });

}  // namespace
}  // namespace fatextents::testing
