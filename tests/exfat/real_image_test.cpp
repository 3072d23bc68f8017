// The exFAT reader on images mkfs.exfat formatted and the FUSE driver
// wrote (tests/exfat/images/make_images.sh), against The Sleuth Kit: every
// file and directory with its size and clusters, and every allocated
// cluster owned once. The committed images run everywhere; fresh ones are
// made when loop devices and FUSE can be used here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exfat/exfat_oracle.h"
#include "exfat/name_text.h"
#include "exfat/volume.h"
#include "fatview/byte_source.h"

namespace fatextents::exfat {
namespace {

using testing::TreeFile;

// CheckImage does the main comparison for two tests: one gives it the committed images and
// records, the other those a script has just made in a temporary directory. It opens the bytes as
// a Volume, gets both accounts through the testing helpers, compares them file by file and then
// holds cluster ownership against the bitmap. The other tests open committed files directly to
// check geometry, name comparison and the fuzz seeds. The names here are base names, to which the
// tests add .img.gz, .img or .tsk.
const char* const kImages[] = {"basic", "fragmented", "sector4k"};

std::string ImagesDir() { return std::string(FATEXTENTS_SOURCE_DIR) + "/tests/exfat/images"; }

// The reader and the record agree on every file, the volume has no
// problem, and the bitmap holds exactly the clusters that something owns.
void CheckImage(const std::string& name, const std::vector<std::uint8_t>& bytes,
                const std::string& record) {
  // Failures below carry the image's name. A failed ASSERT leaves only this function, so the
  // calling loop still goes on to the next image.
  SCOPED_TRACE(name);
  fatview::MemoryByteSource source(bytes.data(), bytes.size());
  Volume volume;
  std::string error;
  ASSERT_TRUE(volume.Open(source, &error)) << error;
  EXPECT_TRUE(volume.problems().empty()) << volume.problems().bits();
  EXPECT_FALSE(volume.boot().VolumeDirty());
  std::string label;
  // A name other than sector4k and basic is expected to have the label FRAGMENTED, so an image
  // added to kImages needs its own branch here.
  EXPECT_EQ(volume.label(), std::string(name == "sector4k" ? "SECTOR4K"
                                        : name == "basic"  ? "BASIC"
                                                           : "FRAGMENTED"));

  std::vector<TreeFile> expected;
  // The volume has to be open by now: its boot region gives the heap offset and cluster size that
  // turn the record's sectors into clusters.
  ASSERT_TRUE(testing::ParseSleuthKitRecord(record, volume.boot(), &expected, &error)) << error;
  std::vector<TreeFile> actual;
  std::vector<std::string> problems;
  ASSERT_TRUE(testing::ReaderTree(volume, &actual, &problems, &error)) << error;
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  // Two empty lists would agree with each other and prove nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(actual.size(), expected.size());
  // The shorter length keeps the index inside both vectors. One missing file shifts all pairs
  // after it, so the first mismatch is the one to look at.
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    EXPECT_EQ(actual[i].path, expected[i].path);
    EXPECT_EQ(actual[i].isDirectory, expected[i].isDirectory) << actual[i].path;
    EXPECT_EQ(actual[i].size, expected[i].size) << actual[i].path;
    EXPECT_EQ(actual[i].clusters, expected[i].clusters) << actual[i].path;
    EXPECT_EQ(actual[i].written, expected[i].written) << actual[i].path;
  }

  // Owners of every cluster: the files, the root, the bitmap, the up-case
  // table; none twice, and the bitmap marks exactly those.
  std::map<std::uint32_t, std::string> owner;
  std::vector<std::string> twice;
  auto own = [&](const std::string& who, const std::vector<std::uint32_t>& clusters) {
    for (const std::uint32_t c : clusters) {
      // emplace leaves the first owner in place when the cluster is taken, so the message can name
      // both.
      if (!owner.emplace(c, who).second) {
        twice.push_back(who + " and " + owner[c] + " share " + std::to_string(c));
      }
    }
  };
  // Directories are among these entries, so their own clusters are counted as well. The root is
  // not, and is added below.
  for (const TreeFile& f : actual) {
    own(f.path, f.clusters);
  }
  auto expand = [](const StreamClusters& s) {
    std::vector<std::uint32_t> out;
    for (const ClusterRun& r : s.runs) {
      for (std::uint32_t i = 0; i < r.count; ++i) {
        out.push_back(r.start + i);
      }
    }
    return out;
  };
  own("root", expand(volume.rootClusters()));
  own("bitmap", expand(volume.bitmapClusters()));
  own("up-case table", expand(volume.upcaseClusters()));
  EXPECT_TRUE(twice.empty()) << ::testing::PrintToString(twice);
  std::uint64_t markedWithoutOwner = 0;
  // Cluster numbers start at 2, and MaxCluster is itself a valid cluster.
  for (std::uint32_t c = 2; c <= volume.boot().MaxCluster(); ++c) {
    // The two sides differ in both bad cases: a cluster something owns but the bitmap has free,
    // and one marked allocated that nothing owns.
    if (volume.bitmap().IsAllocated(c) != (owner.count(c) != 0)) {
      ++markedWithoutOwner;
      ADD_FAILURE() << "cluster " << c << (owner.count(c) != 0 ? " owned but free" : " lost");
      // Stops at the sixth mismatch, since a bitmap that is wrong throughout would otherwise print
      // a line for each cluster.
      if (markedWithoutOwner > 5) {
        break;
      }
    }
  }
}

TEST(ExfatCommittedImages, MatchTheSleuthKitRecord) {
  for (const char* name : kImages) {
    std::vector<std::uint8_t> bytes;
    std::string record;
    ASSERT_TRUE(testing::ReadGzipFile(ImagesDir() + "/" + name + ".img.gz", &bytes)) << name;
    ASSERT_TRUE(testing::ReadTextFile(ImagesDir() + "/" + name + ".tsk", &record)) << name;
    CheckImage(name, bytes, record);
  }
}

// What the committed images show beyond TSK's listing: the geometry they
// were made with, names compared through the volume's own up-case table,
// and contiguous streams that read no FAT.
TEST(ExfatCommittedImages, GeometryCaseAndContiguousStreams) {
  struct Case {
    const char* name;
    std::uint32_t sectorBytes;
    std::uint32_t clusterBytes;
  };
  // Clusters of eight sectors, one sector and two sectors, so both shifts of the geometry vary.
  const Case cases[] = {{"basic", 512, 4096}, {"fragmented", 512, 512}, {"sector4k", 4096, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(testing::ReadGzipFile(ImagesDir() + "/" + c.name + ".img.gz", &bytes));
    fatview::MemoryByteSource source(bytes.data(), bytes.size());
    Volume volume;
    std::string error;
    ASSERT_TRUE(volume.Open(source, &error)) << error;
    EXPECT_EQ(volume.boot().BytesPerSector(), c.sectorBytes);
    EXPECT_EQ(volume.boot().ClusterBytes(), c.clusterBytes);
    // Each image is 4 MiB: 8192 sectors of 512 bytes or 1024 of 4096.
    EXPECT_EQ(volume.boot().volumeLength * c.sectorBytes, 4u << 20);
    std::vector<FileEntry> root;
    DirectoryNotes notes;
    ASSERT_TRUE(volume.ListDirectory(
        volume.Root(),
        [&](const FileEntry& e) {
          root.push_back(e);
          return true;
        },
        &notes, &error));
    std::uint32_t contiguous = 0;
    for (const FileEntry& e : root) {
      // A stream with a FAT chain has to read the FAT, and an empty one has no clusters to find,
      // so neither can show what is tested here.
      if (!e.noFatChain || e.dataLength == 0) {
        continue;
      }
      ++contiguous;
      // The count of FAT blocks read is taken before and after the call. The clusters returned are
      // dropped, because only the reading matters.
      const std::uint64_t before = volume.fat().blocksRead();
      volume.ClustersOf(e);
      EXPECT_EQ(volume.fat().blocksRead(), before) << e.name;
    }
    // Without at least one contiguous stream in the root the loop above would have checked
    // nothing.
    EXPECT_GT(contiguous, 0u);
  }

  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(testing::ReadGzipFile(ImagesDir() + "/basic.img.gz", &bytes));
  fatview::MemoryByteSource source(bytes.data(), bytes.size());
  Volume volume;
  std::string error;
  ASSERT_TRUE(volume.Open(source, &error)) << error;
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  };
  // Case is folded unit by unit, so an accent still tells two names apart. The emoji is a
  // surrogate pair, two units that must match themselves while the letters around them fold.
  const Pair pairs[] = {
      {"café crème.txt", "CAFÉ CRÈME.TXT", true},
      {"MiXeD CaSe.TxT", "mixed case.txt", true},
      {"café crème.txt", "cafe creme.txt", false},
      {"日本語のファイル名.txt", "日本語のファイル名.TXT", true},
      {"emoji 😀 name.bin", "EMOJI 😀 NAME.BIN", true},
      {"ß", "SS", false},  // one unit to one unit only
  };
  for (const Pair& p : pairs) {
    std::vector<std::uint16_t> a;
    std::vector<std::uint16_t> b;
    ASSERT_TRUE(Utf8ToUnits(p.a, &a));
    ASSERT_TRUE(Utf8ToUnits(p.b, &b));
    EXPECT_EQ(volume.upcase().EqualIgnoringCase(a, b), p.equal) << p.a << " / " << p.b;
  }
}

// The fuzz target's seeds are mkfs.exfat + FUSE volumes cut to 48 KiB: they
// open, list their files and reach their subdirectory, so that fuzzing
// starts from inputs that get past the boot region.
TEST(ExfatCommittedImages, FuzzSeedsAreReadableVolumes) {
  const std::string dir = std::string(FATEXTENTS_SOURCE_DIR) + "/tests/fuzz/corpus/exfat/";
  struct Case {
    const char* seed;
    bool usedBackup;
    bool dirty;
  };
  // The second and third seeds each differ from the first in one flag: one has to be opened
  // through the backup boot region, the other is marked dirty. All three must still give the same
  // tree.
  const Case cases[] = {{"seed-fuse-written", false, false},
                        {"seed-main-boot-damaged", true, false},
                        {"seed-dirty", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    std::vector<std::uint8_t> bytes;
    // The seed names have no .gz ending, which does not matter: gzread goes by the content.
    ASSERT_TRUE(testing::ReadGzipFile(dir + c.seed, &bytes));
    EXPECT_LE(bytes.size(), 64u * 1024);
    fatview::MemoryByteSource source(bytes.data(), bytes.size());
    Volume volume;
    std::string error;
    ASSERT_TRUE(volume.Open(source, &error)) << error;
    EXPECT_EQ(volume.boot().usedBackup, c.usedBackup);
    EXPECT_EQ(volume.boot().VolumeDirty(), c.dirty);
    std::vector<TreeFile> files;
    std::vector<std::string> problems;
    ASSERT_TRUE(testing::ReaderTree(volume, &files, &problems, &error)) << error;
    // ReaderTree reports problems of entries, directories and chains only, so the dirty flag does
    // not show up here.
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    std::vector<std::string> paths;
    for (const TreeFile& f : files) {
      paths.push_back(f.path);
    }
    // The order is that of the bytes: "S" (0x53) sorts before "a" (0x61), and a directory before
    // its contents because its path is a prefix of theirs.
    EXPECT_EQ(paths, (std::vector<std::string>{"Sub Dir", "Sub Dir/café.TXT",
                                               "a name longer than fifteen units.txt", "b.bin",
                                               "empty.dat", "frag.bin", "hello.txt"}));
  }
}

TEST(ExfatFuseImages, FreshImagesMatchTheSleuthKitAndFsck) {
  const std::string why = testing::FuseUnavailable();
  // A machine without root or the tools skips this test instead of failing it.
  if (!why.empty()) {
    GTEST_SKIP() << "exFAT images through FUSE cannot be made here: " << why;
  }
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("exfat-images-" + std::to_string(getpid()));
  // A failed ASSERT returns from the test, and the destructor then still removes the directory. It
  // is set up before the script runs, so half-made images go too. The error_code form reports
  // failure without throwing, as an exception leaving a destructor would end the program.
  struct RemoveAfter {
    std::filesystem::path path;
    ~RemoveAfter() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removeAfter{dir};
  std::string output;
  const bool made =
      testing::RunShell("bash " + ImagesDir() + "/make_images.sh " + dir.string(), &output);
  // The script's output is shown only when it fails.
  ASSERT_TRUE(made) << output;
  for (const char* name : kImages) {
    std::vector<std::uint8_t> bytes;
    std::string record;
    // These images are not compressed, and ReadGzipFile returns their bytes as they are.
    ASSERT_TRUE(testing::ReadGzipFile((dir / (std::string(name) + ".img")).string(), &bytes));
    ASSERT_TRUE(testing::ReadTextFile((dir / (std::string(name) + ".tsk")).string(), &record));
    CheckImage(name, bytes, record);
  }
}

}  // namespace
}  // namespace fatextents::exfat
