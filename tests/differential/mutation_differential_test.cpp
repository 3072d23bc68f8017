// The library against the FAT view on mutated real volumes: no answer of 1
// may hold runs that the view's own walk of the same bytes does not give.
//
// Real FAT12, FAT16 and FAT32 volumes are made by mkfs.fat and mtools
// (directories, long names, 8.3 clashes, fragmented files and directories,
// empty files), then mutated one mutation at a time with a fixed seed
// (volume_mutations.h).
// For every mutant, every path of the unmutated volume and every path the
// view lists on the mutant, by its long and its short form, is asked of the
// library with *firstCluster 0. Where it answers 1, its runs and first
// cluster must equal the view's (view_oracle.h); an answer of 0 is always
// allowed on a mutant. A failure names the seed, the mutant's number and its
// mutation: FATEXTENTS_DIFF_MUTANT=N runs that mutant alone.
//
// What "agree" means where the two readers are built differently:
// - A file whose entry holds first cluster 0 has no clusters: the library
//   answers one record (0, 1) with first cluster 0, and so does the view. An
//   entry of a directory with cluster 0 as the last component is answered
//   the same way; as an earlier component it names nothing (only ".." may
//   name the root by cluster 0).
// - The FAT12/16 root region lies outside the clusters: for the drive alone
//   the view has no runs, and the library must answer 0. The FAT32 root is
//   the chain from BPB_RootClus.
// - A first cluster that is no data cluster (1, a reserved or end value,
//   past the last cluster of the view's geometry) has no runs: the library
//   must answer 0, never a run of it.
// - A chain ends at its first FAT value that is no data cluster: an
//   end-of-chain mark, and also free, bad, reserved and out-of-range values,
//   the clusters before it being the file's. A chain that comes back to a
//   cluster it has passed, or whose FAT entry lies outside the FAT, has no
//   runs: the library must answer 0.
// - Data clusters are 2 .. count + 1 with the count of the view's geometry,
//   the FAT type from that count, entries read from the first FAT. On
//   FAT12/16 DIR_FstClusHI is no part of a first cluster.
// - A path names the first entry of its directory, in on-disk order, whose
//   long name, or short name in the volume's bytes or as code page 850
//   characters, equals the component without regard to case. Dot entries
//   and every entry with the volume-label bit are passed over, as a driver
//   passes them over; each component before the last must be a directory.
//   A directory the view cannot list (a broken or circular chain) names
//   nothing past what the listing reached. A long name names its own entry,
//   even where an earlier entry of the directory holds that entry's 8.3
//   name.
// Nothing else is excused: a disagreement is a wrong answer given as success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "differential/view_oracle.h"
#include "differential/volume_mutations.h"
#include "fatextents.h"
#include "ondisk/boot_sector_fields.h"
#include "ondisk/byte_order.h"
#include "support/list_runs.h"
#include "support/mtools_image.h"

namespace fatextents::testing {
namespace {

constexpr char kDrive = 'F';
constexpr std::uint32_t kSeed = 20270103;
constexpr std::size_t kMutantsPerVolume = 480;
// Bounds on what the view lists on a mutant, for a mutation that makes a
// directory of the FAT or of the data region.
constexpr std::size_t kMaxListedPaths = 400;
constexpr int kMaxListedDepth = 8;

struct CorpusCase {
  const char* what;
  int fatBits;
  std::uint32_t sizeKiB;
  int sectorsPerCluster;
  int bytesPerSector;
  std::size_t ClusterBytes() const {
    return static_cast<std::size_t>(sectorsPerCluster) * static_cast<std::size_t>(bytesPerSector);
  }
};

// FAT12 is no type the library reads: it must refuse the unmutated volume,
// and a mutant it opens all the same (a type text that says FAT16, say)
// must still be read with 12-bit entries or refused.
const CorpusCase kCorpus[] = {
    {"fat12", 12, 2048, 1, 512},
    {"fat16", 16, 8192, 1, 512},
    {"fat16_2k_clusters", 16, 16384, 4, 512},
    {"fat16_4k_sectors", 16, 20480, 1, 4096},
    // Just above FAT32's least cluster count with 512-byte clusters.
    {"fat32", 32, 34000, 1, 512},
};

std::string Describe(const std::vector<ListRun>& runs) {
  std::string text;
  for (const auto& [start, count] : runs) {
    text += '(';
    text += std::to_string(start);
    text += ',';
    text += std::to_string(count);
    text += ')';
  }
  return text.empty() ? "none" : text;
}

// The image path of a host path ("F:\A\B" to "/A/B"), for mtools.
std::string HostPath(const std::string& imagePath) {
  std::string path = std::string(1, kDrive) + ":" + imagePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// FAT32's BPB_FSInfo (2 bytes) and, in the sector it names, FSI_Nxt_Free.
constexpr std::uint32_t kBpbFSInfo = 48;
constexpr std::uint32_t kFsiNxtFree = 492;

// mtools allocates on FAT32 after the last cluster it took (FSInfo's
// FSI_Nxt_Free): set to "unknown", the next files go into the gaps.
void ForgetNextFree(const MtoolsImage& image) {
  const std::vector<std::uint8_t> bytes = image.Bytes();
  const std::uint32_t bytesPerSector = LoadLe16(bytes.data() + kBpbBytsPerSec);
  const std::uint32_t fsInfoSector = LoadLe16(bytes.data() + kBpbFSInfo);
  const int fd = ::open(image.path().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::uint8_t unknown[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(
      ::pwrite(fd, unknown, 4, static_cast<off_t>(fsInfoSector) * bytesPerSector + kFsiNxtFree), 4);
  ::close(fd);
}

// What a defragmenter meets, kept small: a file in many pieces after every
// other small file is deleted, a directory of several clusters whose chain is
// broken up, nested directories, long and non-ASCII names (8.3 names whose
// first byte is stored as 0x05 among them), 8.3 clashes and empty files.
void Populate(MtoolsImage& image, bool fat32, std::size_t clusterBytes) {
  const std::string small(clusterBytes * 2, 's');
  ASSERT_TRUE(image.Mkdir("/Fragments")) << image.error();
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(image.Write("/Fragments/piece " + std::to_string(i) + ".bin", small))
        << image.error();
  }
  for (int i = 0; i < 12; i += 2) {
    ASSERT_TRUE(image.Delete("/Fragments/piece " + std::to_string(i) + ".bin")) << image.error();
  }
  if (fat32) {
    ForgetNextFree(image);
  }
  ASSERT_TRUE(image.Write("/Fragments/Fragmented File.bin", std::string(clusterBytes * 14, 'F')))
      << image.error();
  ASSERT_TRUE(image.Mkdir("/Many Long Names In One Directory")) << image.error();
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(image.Write(
        "/Many Long Names In One Directory/a long file name number " + std::to_string(i) + ".txt",
        std::string(static_cast<std::size_t>(100 + 40 * i), 'n')))
        << image.error();
    if (i % 6 == 5) {
      ASSERT_TRUE(image.Write("/spacer " + std::to_string(i) + ".bin", small)) << image.error();
    }
  }
  ASSERT_TRUE(image.Mkdir("/Many Long Names In One Directory/Nested")) << image.error();
  ASSERT_TRUE(image.Mkdir("/Many Long Names In One Directory/Nested/deeper")) << image.error();
  ASSERT_TRUE(image.Write("/Many Long Names In One Directory/Nested/deeper/Deep File.txt",
                          std::string(clusterBytes * 3, 'x')))
      << image.error();
  ASSERT_TRUE(image.Mkdir("/Fotos")) << image.error();
  ASSERT_TRUE(image.Write("/Fotos/Café Noël.jpg", std::string(clusterBytes * 5, 'c')))
      << image.error();
  ASSERT_TRUE(image.Write("/Fotos/Résumé.pdf", small)) << image.error();
  ASSERT_TRUE(image.Write("/MixedCase.Txt", small)) << image.error();
  ASSERT_TRUE(image.Write("/UPPER.TXT", small)) << image.error();
  ASSERT_TRUE(image.Write("/a.b.c.txt", small)) << image.error();
  for (const char* name : {"/Long File Name.txt", "/Long File Name2.txt"}) {
    ASSERT_TRUE(image.Write(name, small)) << image.error();
  }
  // Õ is 0xE5 in code page 850: the entries hold 0x05 in its place.
  ASSERT_TRUE(image.Write("/Fotos/Õlfarbe.txt", small)) << image.error();
  ASSERT_TRUE(image.Write("/ÕL.TXT", small)) << image.error();
  ASSERT_TRUE(image.Write("/empty.txt", "")) << image.error();
  ASSERT_TRUE(image.Write("/Fotos/Another Empty One.txt", "")) << image.error();
}

// The library's answer for a path.
struct LibraryAnswer {
  int result = 0;
  std::vector<ListRun> runs;
  std::uint32_t firstCluster = 0;
};

LibraryAnswer AskLibrary(const std::string& path) {
  LibraryAnswer answer;
  FILE_LIST_HEADER* list = nullptr;
  answer.result = GetFATFileExtents(path.c_str(), &list, &answer.firstCluster);
  if (answer.result == 1 && list != nullptr) {
    answer.runs = Runs(list);
  }
  FreeMemory(list);
  return answer;
}

// Every path worth asking on a volume: the drive's root, and each listed
// entry by its long and its short form.
void AddPaths(const std::vector<ViewPath>& listed, std::vector<std::string>* paths,
              std::set<std::string>* seen) {
  for (const ViewPath& path : listed) {
    for (const std::string& text : {path.longPath, path.shortPath}) {
      if (seen->insert(text).second) {
        paths->push_back(text);
      }
    }
  }
}

// Writes patches over the volume, in memory and in the image file, and
// puts the old bytes back when it goes.
class AppliedMutation {
 public:
  AppliedMutation(int fd, std::vector<std::uint8_t>& volume, const Mutation& mutation)
      : fd_(fd), volume_(volume) {
    for (const Patch& patch : mutation.patches) {
      if (patch.offset + patch.bytes.size() > volume.size()) {
        continue;
      }
      const auto at = volume.begin() + static_cast<std::ptrdiff_t>(patch.offset);
      undo_.push_back({patch.offset, {at, at + static_cast<std::ptrdiff_t>(patch.bytes.size())}});
      Write(patch);
    }
  }
  ~AppliedMutation() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      Write(*it);
    }
  }
  AppliedMutation(const AppliedMutation&) = delete;
  AppliedMutation& operator=(const AppliedMutation&) = delete;
  bool ok() const { return ok_; }

 private:
  void Write(const Patch& patch) {
    std::copy(patch.bytes.begin(), patch.bytes.end(),
              volume_.begin() + static_cast<std::ptrdiff_t>(patch.offset));
    const auto size = static_cast<ssize_t>(patch.bytes.size());
    ok_ = ok_ && ::pwrite(fd_, patch.bytes.data(), patch.bytes.size(),
                          static_cast<off_t>(patch.offset)) == size;
  }
  int fd_;
  std::vector<std::uint8_t>& volume_;
  std::vector<Patch> undo_;
  bool ok_ = true;
};

// Compares the library with the view for every path; returns the
// disagreements as lines of text, and counts the answers of 1 compared.
std::vector<std::string> Disagreements(ViewOracle& view, const std::vector<std::string>& paths,
                                       std::size_t* successes) {
  std::vector<std::string> found;
  for (const std::string& path : paths) {
    const LibraryAnswer library = AskLibrary(path);
    if (library.result != 1) {
      continue;
    }
    ++*successes;
    const ViewAnswer expected = view.Answer(path);
    if (expected.hasRuns && expected.runs == library.runs &&
        expected.firstCluster == library.firstCluster) {
      continue;
    }
    found.push_back(path + ": library 1 with " + Describe(library.runs) + " first " +
                    std::to_string(library.firstCluster) + "; view " +
                    (expected.hasRuns ? Describe(expected.runs) + " first " +
                                            std::to_string(expected.firstCluster)
                                      : std::string("no runs")) +
                    " (" + expected.why + ")");
  }
  return found;
}

class MutatedVolume : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(MutatedVolume, EveryAnswerOfOneHoldsTheRunsTheFatViewWalks) {
  const CorpusCase& c = GetParam();
  MtoolsImage image({.fatBits = c.fatBits,
                     .sizeKiB = c.sizeKiB,
                     .sectorsPerCluster = c.sectorsPerCluster,
                     .bytesPerSector = c.bytesPerSector,
                     .label = "TESTVOL"});
  ASSERT_TRUE(image.ok()) << image.error();
  Populate(image, c.fatBits == 32, c.ClusterBytes());
  if (HasFatalFailure()) {
    return;
  }
  std::vector<std::uint8_t> volume = image.Bytes();
  const std::vector<std::uint8_t> original = volume;
  MutationTargets targets;
  std::string error;
  ASSERT_TRUE(FindTargets(volume, &targets, &error)) << error;
  ASSERT_EQ(targets.geometry.FatBits(), c.fatBits);

  ASSERT_EQ(BindDriveLetter(kDrive, image.path().c_str()), 1);
  const int fd = ::open(image.path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  // The oracle and the library against mtools on the unmutated volume: the
  // view's answer and the library's for every entry are what mshowfat
  // reports.
  const bool libraryReads = c.fatBits != 12;
  ASSERT_EQ(InitializeGetFATFileExtents(kDrive), libraryReads ? 1 : 0);
  ViewOracle unmutated(volume);
  std::vector<MtoolsEntry> tree;
  ASSERT_TRUE(image.ListTree(&tree)) << image.error();
  ASSERT_GE(tree.size(), 40u);
  std::size_t mostRuns = 0;
  for (const MtoolsEntry& entry : tree) {
    std::vector<MtoolsRun> shown;
    ASSERT_TRUE(image.ShowFat(entry.longPath, &shown)) << image.error();
    std::vector<ListRun> expected;
    expected.reserve(shown.size());
    for (const MtoolsRun& run : shown) {
      expected.emplace_back(run.start, run.count);
    }
    if (expected.empty()) {
      expected = {{0, 1}};
    }
    mostRuns = std::max(mostRuns, expected.size());
    for (const std::string& path : {HostPath(entry.longPath), HostPath(entry.shortPath)}) {
      const ViewAnswer view = unmutated.Answer(path);
      EXPECT_TRUE(view.hasRuns && view.runs == expected)
          << path << ": view " << Describe(view.runs) << " (" << view.why << "), mshowfat "
          << Describe(expected);
      if (!libraryReads) {
        continue;
      }
      const LibraryAnswer library = AskLibrary(path);
      EXPECT_TRUE(library.result == 1 && library.runs == expected)
          << path << ": library " << library.result << " with " << Describe(library.runs)
          << ", mshowfat " << Describe(expected);
    }
  }
  EXPECT_GE(mostRuns, 5u) << "no file lies in many pieces";

  const std::vector<ViewPath> originalListed =
      unmutated.ListPaths(kDrive, kMaxListedPaths, kMaxListedDepth);
  ASSERT_EQ(originalListed.size(), tree.size());
  std::vector<std::string> originalPaths = {std::string(1, kDrive) + ":\\"};
  std::set<std::string> originalSeen(originalPaths.begin(), originalPaths.end());
  AddPaths(originalListed, &originalPaths, &originalSeen);

  // Every path of the unmutated volume is answered, and as the view answers;
  // the FAT12/16 root has no chain to give.
  std::size_t successes = 0;
  for (const std::string& line : Disagreements(unmutated, originalPaths, &successes)) {
    ADD_FAILURE() << "unmutated " << c.what << ": " << line;
  }
  const std::size_t answerable =
      !libraryReads ? 0 : originalPaths.size() - (c.fatBits == 32 ? 0 : 1);
  EXPECT_EQ(successes, answerable) << "the library does not answer the paths of a sound volume";
  ExitGetFATFileExtents();

  std::size_t first = 0;
  std::size_t last = kMutantsPerVolume;
  if (const char* only = std::getenv("FATEXTENTS_DIFF_MUTANT"); only != nullptr) {
    first = std::strtoul(only, nullptr, 10);
    last = first + 1;
  }
  std::size_t opened = 0;
  std::size_t compared = 0;
  std::size_t failures = 0;
  for (std::size_t index = first; index < last; ++index) {
    const Mutation mutation = MakeMutation(targets, volume, kSeed, index);
    const AppliedMutation applied(fd, volume, mutation);
    ASSERT_TRUE(applied.ok()) << "the mutation cannot be written";
    ViewOracle view(volume);
    std::vector<std::string> paths = originalPaths;
    std::set<std::string> seen = originalSeen;
    AddPaths(view.ListPaths(kDrive, kMaxListedPaths, kMaxListedDepth), &paths, &seen);
    if (InitializeGetFATFileExtents(kDrive) == 1) {
      ++opened;
      for (const std::string& line : Disagreements(view, paths, &compared)) {
        ++failures;
        ADD_FAILURE() << c.what << " seed " << kSeed << " mutant " << index << " [" << mutation.what
                      << "] " << line;
      }
    }
    ExitGetFATFileExtents();
  }
  ::close(fd);
  EXPECT_EQ(BindDriveLetter(kDrive, nullptr), 1);
  EXPECT_TRUE(volume == original) << "a mutation was not undone";
  EXPECT_TRUE(image.Bytes() == original) << "the image was not restored";
  // The run must compare something: most mutants leave most of the volume
  // readable.
  if (first == 0 && libraryReads) {
    EXPECT_GE(opened, kMutantsPerVolume / 2);
    EXPECT_GE(compared, kMutantsPerVolume * 20);
  }
  std::printf("%s: %zu mutants, %zu opened, %zu answers of 1 compared, %zu disagreements\n", c.what,
              last - first, opened, compared, failures);
}

INSTANTIATE_TEST_SUITE_P(MkfsAndMtools, MutatedVolume, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusCase>& param) {
                           return std::string(param.param.what);
                         });

}  // namespace
}  // namespace fatextents::testing
