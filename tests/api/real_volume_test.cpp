// Real FAT16 and FAT32 images made by mkfs.fat and mtools at test time, read
// through the exported functions on the native POSIX platform: every file's
// and every directory's list, asked for by its long path and by its short
// path, and the FAT32 root directory's, equal the clusters that mshowfat
// reports for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fatextents.h"
#include "support/mtools_image.h"

namespace fatextents::testing {
namespace {

constexpr char kDrive = 'F';

struct VolumeCase {
  const char* what;
  int fatBits;
  std::uint32_t sizeKiB;
  int sectorsPerCluster;
};

const VolumeCase kVolumes[] = {
    {"fat16_512_byte_clusters", 16, 16384, 1},
    {"fat16_2048_byte_clusters", 16, 32768, 4},
    {"fat32_512_byte_clusters", 32, 40000, 1},
};

std::string HostPath(const std::string& imagePath) {
  std::string path = std::string(1, kDrive) + ":" + imagePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The free space of an image, as mdir reports it ("8 296 448 bytes free").
std::uint64_t FreeBytes(MtoolsImage& image) {
  std::string output;
  if (!image.Mtools({"mdir", "::/"}, &output)) {
    return 0;
  }
  const std::size_t end = output.rfind(" bytes free");
  if (end == std::string::npos) {
    return 0;
  }
  std::size_t begin = output.rfind('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::uint64_t bytes = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (output[i] >= '0' && output[i] <= '9') {
      bytes = bytes * 10 + static_cast<std::uint64_t>(output[i] - '0');
    }
  }
  return bytes;
}

// Fills an image with what a defragmenter meets: files broken into many
// pieces, directories of several clusters whose own chains are broken up,
// long, mixed-case and non-ASCII names, 8.3 clashes and empty files.
void Populate(MtoolsImage& image, std::uint32_t clusterBytes) {
  const std::string small(clusterBytes + clusterBytes / 2, 's');  // two clusters
  const std::string large(std::size_t{25} * clusterBytes, 'L');

  // Every other small file deleted leaves gaps of two clusters. On FAT32
  // mtools goes on allocating after the last cluster it took (the FSInfo
  // sector keeps it), so a filler first takes all but a few clusters of the
  // rest of the volume: on either type the files written next must go into
  // the gaps.
  ASSERT_TRUE(image.Mkdir("/Fragments")) << image.error();
  for (int i = 10; i < 40; ++i) {
    ASSERT_TRUE(image.Write("/Fragments/small " + std::to_string(i) + ".bin", small))
        << image.error();
  }
  const std::uint64_t freeBytes = FreeBytes(image);
  ASSERT_GT(freeBytes, 6ull * clusterBytes) << image.error();
  ASSERT_TRUE(image.Write("/filler.bin", std::string(freeBytes - 6ull * clusterBytes, 'F')))
      << image.error();
  for (int i = 10; i < 40; i += 2) {
    ASSERT_TRUE(image.Delete("/Fragments/small " + std::to_string(i) + ".bin")) << image.error();
  }
  const std::string gapFiller(std::size_t{12} * clusterBytes, 'G');
  ASSERT_TRUE(image.Write("/Fragments/Large Gap Filler One.bin", gapFiller)) << image.error();
  ASSERT_TRUE(image.Write("/Fragments/Large Gap Filler Two.bin", gapFiller)) << image.error();
  ASSERT_TRUE(image.Delete("/filler.bin")) << image.error();

  // A directory that grows past one cluster while other files are written,
  // so that its chain is in pieces too.
  ASSERT_TRUE(image.Mkdir("/Big Directory With A Long Name")) << image.error();
  for (int i = 0; i < 40; ++i) {
    const std::string name = "/Big Directory With A Long Name/entry number " + std::to_string(i) +
                             " with a name long enough for several slots.txt";
    ASSERT_TRUE(image.Write(name, std::string(100 + i, 'd'))) << image.error();
    if (i % 8 == 0) {
      ASSERT_TRUE(image.Write("/spacer " + std::to_string(i) + ".bin", small)) << image.error();
    }
  }
  ASSERT_TRUE(image.Mkdir("/Big Directory With A Long Name/Nested Level")) << image.error();
  ASSERT_TRUE(image.Mkdir("/Big Directory With A Long Name/Nested Level/deeper")) << image.error();
  ASSERT_TRUE(image.Write("/Big Directory With A Long Name/Nested Level/deeper/Deep File.txt",
                          std::string(std::size_t{3} * clusterBytes, 'x')))
      << image.error();
  ASSERT_TRUE(image.Write("/Big Directory With A Long Name/Empty File.dat", "")) << image.error();

  // Names.
  ASSERT_TRUE(image.Mkdir("/Fotos")) << image.error();
  ASSERT_TRUE(image.Write("/Fotos/Café Noël.jpg", large)) << image.error();
  ASSERT_TRUE(image.Write("/Fotos/Résumé.pdf", small)) << image.error();
  ASSERT_TRUE(image.Write("/Ärger über Öl.doc", small)) << image.error();
  ASSERT_TRUE(image.Write("/MixedCase.Txt", small)) << image.error();
  ASSERT_TRUE(image.Write("/lowercase.txt", small)) << image.error();
  ASSERT_TRUE(image.Write("/UPPER.TXT", small)) << image.error();
  ASSERT_TRUE(image.Write("/a.b.c.d.txt", small)) << image.error();
  ASSERT_TRUE(image.Write("/name with spaces.data", small)) << image.error();
  ASSERT_TRUE(image.Mkdir("/My Documents")) << image.error();
  for (const char* name : {"Long File Name.txt", "Long File Name2.txt", "Long File Name3.txt"}) {
    ASSERT_TRUE(image.Write(std::string("/My Documents/") + name, large)) << image.error();
  }
  ASSERT_TRUE(image.Write("/empty.txt", "")) << image.error();
  ASSERT_TRUE(image.Write("/My Documents/Another Empty One.txt", "")) << image.error();
}

std::vector<MtoolsRun> ListRuns(const FILE_LIST_HEADER* list) {
  std::vector<MtoolsRun> runs;
  const FILE_LIST_ENTRY* entries = FILE_LIST_ENTRIES(list);
  for (std::uint32_t i = 0; i < list->EntryCount; ++i) {
    runs.push_back({entries[i].StartCluster, entries[i].ClusterCount});
  }
  return runs;
}

std::string Describe(const std::vector<MtoolsRun>& runs) {
  std::string text;
  for (const MtoolsRun& run : runs) {
    text += '(';
    text += std::to_string(run.start);
    text += ',';
    text += std::to_string(run.count);
    text += ')';
  }
  return text.empty() ? "none" : text;
}

// What the library hands back for an entry that mshowfat lists with these
// runs: the same runs and their first cluster, or for a file without
// clusters the one record (0, 1) and the cluster 0.
void ExpectListOf(const std::string& path, std::uint32_t hostCluster,
                  const std::vector<MtoolsRun>& expected, std::uint32_t* pCluster) {
  FILE_LIST_HEADER* list = nullptr;
  std::uint32_t cluster = hostCluster;
  ASSERT_EQ(GetFATFileExtents(path.c_str(), &list, &cluster), 1) << path;
  ASSERT_NE(list, nullptr);
  const std::vector<MtoolsRun> got = ListRuns(list);
  FreeMemory(list);
  if (expected.empty()) {
    EXPECT_EQ(got, (std::vector<MtoolsRun>{{0, 1}})) << path << ": " << Describe(got);
    EXPECT_EQ(cluster, 0u) << path;
  } else {
    EXPECT_EQ(got, expected) << path << ": got " << Describe(got) << ", mshowfat "
                             << Describe(expected);
    EXPECT_EQ(cluster, expected.front().start) << path;
  }
  *pCluster = cluster;
}

class RealVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(RealVolume, EveryListEqualsWhatMshowfatReports) {
  const VolumeCase& c = GetParam();
  MtoolsImage image({.fatBits = c.fatBits,
                     .sizeKiB = c.sizeKiB,
                     .sectorsPerCluster = c.sectorsPerCluster,
                     .rootEntries = 0,
                     .label = "TESTVOL"});
  ASSERT_TRUE(image.ok()) << image.error();
  Populate(image, 512u * static_cast<std::uint32_t>(c.sectorsPerCluster));
  if (HasFatalFailure()) {
    return;
  }

  std::vector<MtoolsEntry> tree;
  ASSERT_TRUE(image.ListTree(&tree)) << image.error();
  std::vector<std::vector<MtoolsRun>> expected(tree.size());
  for (std::size_t i = 0; i < tree.size(); ++i) {
    ASSERT_TRUE(image.ShowFat(tree[i].longPath, &expected[i])) << image.error();
  }

  // The image holds what it is meant to: otherwise the comparison below
  // proves less than it claims.
  std::size_t mostFileRuns = 0;
  std::size_t mostDirectoryRuns = 0;
  std::size_t directoryClusters = 0;
  std::vector<std::string> shortNames;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::size_t clusters = 0;
    for (const MtoolsRun& run : expected[i]) {
      clusters += run.count;
    }
    if (!tree[i].isDirectory) {
      mostFileRuns = std::max(mostFileRuns, expected[i].size());
    } else {
      mostDirectoryRuns = std::max(mostDirectoryRuns, expected[i].size());
      directoryClusters = std::max(directoryClusters, clusters);
    }
    shortNames.push_back(tree[i].shortName);
  }
  EXPECT_GE(tree.size(), 80u);
  EXPECT_GE(mostFileRuns, 5u) << "no file lies in many pieces";
  EXPECT_GE(directoryClusters, 3u) << "no directory spans several clusters";
  EXPECT_GE(mostDirectoryRuns, 2u) << "no directory chain is in pieces";
  for (const char* clash : {"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT"}) {
    EXPECT_NE(std::find(shortNames.begin(), shortNames.end(), clash), shortNames.end()) << clash;
  }
  EXPECT_NE(std::find_if(tree.begin(), tree.end(),
                         [](const MtoolsEntry& e) { return e.longPath == "/Fotos/Café Noël.jpg"; }),
            tree.end());

  const std::vector<std::uint8_t> before = image.Bytes();
  ASSERT_EQ(BindDriveLetter(kDrive, image.path().c_str()), 1);
  ASSERT_EQ(InitializeGetFATFileExtents(static_cast<char>(kDrive - 'A' + 'a')), 1);
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const MtoolsEntry& entry = tree[i];
    SCOPED_TRACE(entry.longPath + " = " + entry.shortPath);
    std::uint32_t byLong = 0;
    std::uint32_t byShort = 0;
    std::uint32_t again = 0;
    ExpectListOf(HostPath(entry.longPath), 0, expected[i], &byLong);
    ExpectListOf(HostPath(entry.shortPath), 0, expected[i], &byShort);
    // The first cluster handed back saves the walk and gives the same list.
    ExpectListOf(HostPath(entry.longPath), byLong, expected[i], &again);
    EXPECT_EQ(again, byLong);
  }
  // The drive alone names the root directory: on FAT32 its chain, which
  // mshowfat shows for "::/"; on FAT16 it has none, and the request fails.
  std::vector<MtoolsRun> rootRuns;
  ASSERT_TRUE(image.ShowFat("/", &rootRuns)) << image.error();
  for (const std::string& root : {std::string(1, kDrive) + ":", HostPath("/")}) {
    SCOPED_TRACE(root);
    if (c.fatBits == 32) {
      ASSERT_FALSE(rootRuns.empty());
      std::uint32_t cluster = 0;
      ExpectListOf(root, 0, rootRuns, &cluster);
    } else {
      EXPECT_TRUE(rootRuns.empty());
      FILE_LIST_HEADER* list = nullptr;
      std::uint32_t cluster = 1;  // no cluster: the path is walked
      EXPECT_EQ(GetFATFileExtents(root.c_str(), &list, &cluster), 0);
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(cluster, 1u);
    }
  }
  ExitGetFATFileExtents();
  ASSERT_EQ(BindDriveLetter(kDrive, nullptr), 1);
  EXPECT_TRUE(image.Bytes() == before) << "the image was changed";
}

INSTANTIATE_TEST_SUITE_P(MkfsAndMtools, RealVolume, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<VolumeCase>& param) {
                           return std::string(param.param.what);
                         });

}  // namespace
}  // namespace fatextents::testing
