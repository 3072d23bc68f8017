// EnumerateFATEntries: on mkfs.fat/mtools volumes every entry, in mdir's
// order, with the runs GetFATFileExtents gives its 8.3 path; on crafted
// damaged volumes each cluster given to the first entry that reaches it; the
// callback's stop; a device that fails in the middle of the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatextents.h"
#include "ondisk/byte_order.h"
#include "support/crafted_volume.h"
#include "support/list_runs.h"
#include "support/memory_platform.h"
#include "support/mtools_image.h"

namespace fatextents::testing {
namespace {

// What the callback was handed, copied out of the borrowed memory.
struct Seen {
  std::string shortPath;
  std::string longPath;
  bool isDirectory = false;
  std::uint32_t attributes = 0;
  std::uint32_t size = 0;
  std::uint32_t firstCluster = 0;
  std::uint32_t damage = 0;
  std::vector<ListRun> runs;
  bool operator==(const Seen&) const = default;
};

struct Collector {
  std::vector<Seen> seen;
  std::size_t stopAfter = 0;  // 0: never stop
};

int Collect(const FATEXTENTS_ENTRY* entry, void* context) {
  auto* collector = static_cast<Collector*>(context);
  EXPECT_EQ(entry->Size, sizeof(FATEXTENTS_ENTRY));
  collector->seen.push_back(Seen{entry->ShortPath, entry->LongPath, entry->IsDirectory != 0,
                                 entry->Attributes, entry->FileSize, entry->FirstCluster,
                                 entry->Damage, Runs(entry->Runs)});
  return collector->stopAfter != 0 && collector->seen.size() == collector->stopAfter ? 0 : 1;
}

std::vector<ListRun> RunsOf(const std::string& path, std::uint32_t* firstCluster) {
  FILE_LIST_HEADER* list = nullptr;
  *firstCluster = 0;
  EXPECT_EQ(GetFATFileExtents(path.c_str(), &list, firstCluster), 1) << path;
  if (list == nullptr) {
    return {};
  }
  std::vector<ListRun> runs = Runs(list);
  FreeMemory(list);
  return runs;
}

struct RealCase {
  const char* what;
  int fatBits;
  std::uint32_t sizeKiB;
  int bytesPerSector;
};

constexpr RealCase kRealCases[] = {
    {"Fat16Sector512", 16, 16384, 512},
    {"Fat16Sector4096", 16, 65536, 4096},
    {"Fat32Sector512", 32, 40000, 512},
    {"Fat32Sector4096", 32, 300000, 4096},
};

// Files in pieces, a directory of several clusters, long, OEM and 8.3-clash
// names, empty files.
void Populate(MtoolsImage& image, std::uint32_t clusterBytes) {
  const std::string two(clusterBytes + 1, 's');
  ASSERT_TRUE(image.Mkdir("/Fragments")) << image.error();
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(image.Write("/Fragments/small " + std::to_string(i) + ".bin", two))
        << image.error();
  }
  for (int i = 0; i < 16; i += 2) {
    ASSERT_TRUE(image.Delete("/Fragments/small " + std::to_string(i) + ".bin")) << image.error();
  }
  // mtools allocates on FAT32 from FSInfo's next-free hint on: pointed back
  // at cluster 2, the next file goes into the gaps.
  std::uint8_t boot[512] = {};
  std::ifstream(image.path(), std::ios::binary).read(reinterpret_cast<char*>(boot), sizeof boot);
  if (LoadLe16(boot + 22) == 0) {
    std::fstream f(image.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(LoadLe16(boot + 48)) * LoadLe16(boot + 11) + 492);
    const char cluster2[4] = {2, 0, 0, 0};
    f.write(cluster2, sizeof cluster2);
  }
  ASSERT_TRUE(
      image.Write("/Fragments/Gap Filler.bin", std::string(std::size_t{9} * clusterBytes, 'G')))
      << image.error();
  ASSERT_TRUE(image.Mkdir("/Fotos")) << image.error();
  ASSERT_TRUE(image.Write("/Fotos/Café Noël.jpg", two)) << image.error();
  ASSERT_TRUE(image.Write("/Ärger über Öl.doc", "x")) << image.error();
  ASSERT_TRUE(image.Write("/lowercase.txt", "y")) << image.error();
  ASSERT_TRUE(image.Write("/UPPER.TXT", two)) << image.error();
  ASSERT_TRUE(image.Mkdir("/My Documents")) << image.error();
  ASSERT_TRUE(image.Mkdir("/My Documents/Nested")) << image.error();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(image.Write("/My Documents/Long File Name " + std::to_string(i) + ".txt", two))
        << image.error();
  }
  ASSERT_TRUE(image.Write("/My Documents/Nested/empty.txt", "")) << image.error();
  // Enough names that the directory takes several clusters even of 4 KiB.
  for (int i = 0; i < 70; ++i) {
    ASSERT_TRUE(
        image.Write("/My Documents/Nested/a long name number " + std::to_string(i) + ".txt", "n"))
        << image.error();
  }
}

std::string HostPath(const std::string& imagePath) {
  std::string path = "X:" + imagePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class RealVolumeEntries : public ::testing::TestWithParam<RealCase> {
 protected:
  void TearDown() override {
    ExitGetFATFileExtents();
    BindDriveLetter('X', nullptr);
  }
};

TEST_P(RealVolumeEntries, EveryEntryInMdirOrderWithTheRunsOfItsShortPath) {
  const RealCase& c = GetParam();
  MtoolsImage image({.fatBits = c.fatBits,
                     .sizeKiB = c.sizeKiB,
                     .sectorsPerCluster = 1,
                     .bytesPerSector = c.bytesPerSector});
  ASSERT_TRUE(image.ok()) << image.error();
  Populate(image, static_cast<std::uint32_t>(c.bytesPerSector));
  if (HasFatalFailure()) {
    return;
  }
  std::vector<MtoolsEntry> tree;
  ASSERT_TRUE(image.ListTree(&tree)) << image.error();

  ASSERT_EQ(BindDriveLetter('X', image.path().c_str()), 1);
  ASSERT_EQ(InitializeGetFATFileExtents('x'), 1);
  Collector collector;
  ASSERT_EQ(EnumerateFATEntries(Collect, &collector), 1);

  ASSERT_EQ(collector.seen.size(), tree.size());
  std::size_t mostRuns = 0;
  std::size_t directoriesInPieces = 0;
  std::uint64_t clustersGiven = 0;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const Seen& seen = collector.seen[i];
    SCOPED_TRACE(seen.longPath);
    EXPECT_EQ(seen.longPath, HostPath(tree[i].longPath));
    EXPECT_EQ(seen.shortPath, HostPath(tree[i].shortPath));
    EXPECT_EQ(seen.isDirectory, tree[i].isDirectory);
    EXPECT_EQ(seen.damage, 0u);
    std::uint32_t firstCluster = 0;
    EXPECT_EQ(seen.runs, RunsOf(seen.shortPath, &firstCluster));
    EXPECT_EQ(seen.firstCluster, firstCluster);
    std::vector<MtoolsRun> mshowfat;
    ASSERT_TRUE(image.ShowFat(tree[i].longPath, &mshowfat)) << image.error();
    if (seen.firstCluster != 0) {
      ASSERT_EQ(seen.runs.size(), mshowfat.size());
      for (std::size_t r = 0; r < mshowfat.size(); ++r) {
        EXPECT_EQ(seen.runs[r], ListRun(mshowfat[r].start, mshowfat[r].count));
        clustersGiven += mshowfat[r].count;
      }
    }
    mostRuns = std::max(mostRuns, seen.runs.size());
    directoriesInPieces += seen.isDirectory && seen.runs.size() > 1 ? 1 : 0;
  }
  // The image holds what it is meant to.
  EXPECT_GE(mostRuns, 4u);
  EXPECT_GE(directoriesInPieces, 1u);
  // Every cluster in use belongs to an entry or to the FAT32 root.
  FATEXTENTS_VOLUME_FACTS facts{};
  facts.Size = sizeof facts;
  ASSERT_EQ(GetFATVolumeFacts(&facts), 1);
  std::vector<MtoolsRun> root;
  ASSERT_TRUE(image.ShowFat("/", &root)) << image.error();
  for (const MtoolsRun& run : root) {
    clustersGiven += run.count;
  }
  EXPECT_EQ(clustersGiven, facts.UsedClusters);
}

TEST_P(RealVolumeEntries, TheCallbackStopsTheWalk) {
  const RealCase& c = GetParam();
  MtoolsImage image({.fatBits = c.fatBits,
                     .sizeKiB = c.sizeKiB,
                     .sectorsPerCluster = 1,
                     .bytesPerSector = c.bytesPerSector});
  ASSERT_TRUE(image.ok()) << image.error();
  Populate(image, static_cast<std::uint32_t>(c.bytesPerSector));
  if (HasFatalFailure()) {
    return;
  }
  ASSERT_EQ(BindDriveLetter('X', image.path().c_str()), 1);
  ASSERT_EQ(InitializeGetFATFileExtents('X'), 1);
  Collector all;
  ASSERT_EQ(EnumerateFATEntries(Collect, &all), 1);
  for (const std::size_t stop : {std::size_t{1}, std::size_t{4}, all.seen.size()}) {
    Collector some;
    some.stopAfter = stop;
    EXPECT_EQ(EnumerateFATEntries(Collect, &some), 2);
    ASSERT_EQ(some.seen.size(), stop);
    EXPECT_TRUE(std::equal(some.seen.begin(), some.seen.end(), all.seen.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(MkfsAndMtools, RealVolumeEntries, ::testing::ValuesIn(kRealCases),
                         [](const ::testing::TestParamInfo<RealCase>& param) {
                           return std::string(param.param.what);
                         });

// A FAT16 volume of damaged chains, each noted with what is wrong.
CraftedVolume DamagedVolume() {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 200});
  v.Chain({5, 6, 7});
  v.AddEntry(kRoot, "FIRST   TXT", kAttrArchive, 5, 1500);  // sound
  v.SetFat(9, 6);
  v.AddEntry(kRoot, "JOINS   TXT", kAttrArchive, 9, 1536);  // 9 -> 6: FIRST's
  v.Chain({20, 21}, 20);
  v.AddEntry(kRoot, "CIRCLE  TXT", kAttrArchive, 20, 1024);  // 20 -> 21 -> 20
  v.SetFat(30, 0);
  v.AddEntry(kRoot, "BROKEN  TXT", kAttrArchive, 30, 2000);  // 30 -> free
  v.Chain({33, 34, 35});
  v.AddEntry(kRoot, "LONG    TXT", kAttrArchive, 33, 100);     // one cluster needed
  v.AddEntry(kRoot, "OUTSIDE TXT", kAttrArchive, 0xFFF0, 10);  // no data cluster
  v.AddEntry(kRoot, "LABEL      ", kAttrVolumeLabel, 0, 0);    // passed over
  v.Chain({40});
  v.AddEntry(kRoot, "DIR        ", kAttrDirectory, 40);
  v.AddEntry(40, ".          ", kAttrDirectory, 40);
  v.AddEntry(40, "..         ", kAttrDirectory, 0);
  v.AddEntry(40, "SELF       ", kAttrDirectory, 40);  // the directory itself: not walked again
  v.Chain({50});
  v.AddEntry(40, "INNER   TXT", kAttrArchive, 50, 1);
  v.AddEntry(40, "AGAIN   TXT", kAttrArchive, 5, 1500);  // FIRST's first cluster
  // Long runs, passed a block at a time: one sound, one that another joins
  // in its middle, one that comes back into itself.
  std::vector<std::uint32_t> run;
  for (std::uint32_t c = 60; c < 100; ++c) {
    run.push_back(c);
  }
  v.Chain(run);
  v.AddEntry(kRoot, "RUN     BIN", kAttrArchive, 60, 40 * 512);
  v.SetFat(100, 70);
  v.AddEntry(kRoot, "INTO    BIN", kAttrArchive, 100, 1024);  // 100 -> 70: RUN's
  for (std::uint32_t c = 110; c < 130; ++c) {
    v.SetFat(c, c + 1);
  }
  v.SetFat(130, 120);
  v.AddEntry(kRoot, "LOOP    BIN", kAttrArchive, 110, 21 * 512);  // 130 -> 120
  return v;
}

TEST(DamagedVolumeEntries, EachClusterGoesToTheFirstEntryThatReachesIt) {
  MemoryPlatform platform;
  platform.SetImage('C', DamagedVolume().bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  Collector collector;
  ASSERT_EQ(EnumerateFATEntries(Collect, &collector), 1);
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::vector<ListRun>>>> got;
  for (const Seen& s : collector.seen) {
    got.push_back({s.shortPath, {s.damage, s.runs}});
  }
  using P = std::pair<std::uint32_t, std::vector<ListRun>>;
  const std::vector<std::pair<std::string, P>> expected = {
      {"C:\\FIRST.TXT", P{0, {{5, 3}}}},
      {"C:\\JOINS.TXT", P{FATEXTENTS_DAMAGE_CROSS_LINKED | FATEXTENTS_DAMAGE_SHORT, {{9, 1}}}},
      {"C:\\CIRCLE.TXT", P{FATEXTENTS_DAMAGE_CIRCULAR, {{20, 2}}}},
      {"C:\\BROKEN.TXT", P{FATEXTENTS_DAMAGE_BROKEN | FATEXTENTS_DAMAGE_SHORT, {{30, 1}}}},
      {"C:\\LONG.TXT", P{FATEXTENTS_DAMAGE_LONG, {{33, 3}}}},
      {"C:\\OUTSIDE.TXT", P{FATEXTENTS_DAMAGE_BROKEN | FATEXTENTS_DAMAGE_SHORT, {}}},
      {"C:\\DIR", P{0, {{40, 1}}}},
      {"C:\\DIR\\SELF", P{FATEXTENTS_DAMAGE_CROSS_LINKED, {}}},
      {"C:\\DIR\\INNER.TXT", P{0, {{50, 1}}}},
      {"C:\\DIR\\AGAIN.TXT", P{FATEXTENTS_DAMAGE_CROSS_LINKED | FATEXTENTS_DAMAGE_SHORT, {}}},
      {"C:\\RUN.BIN", P{0, {{60, 40}}}},
      {"C:\\INTO.BIN", P{FATEXTENTS_DAMAGE_CROSS_LINKED | FATEXTENTS_DAMAGE_SHORT, {{100, 1}}}},
      {"C:\\LOOP.BIN", P{FATEXTENTS_DAMAGE_CIRCULAR, {{110, 21}}}},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(collector.seen[6].longPath, "C:\\DIR");
  EXPECT_TRUE(collector.seen[6].isDirectory);
  EXPECT_EQ(collector.seen[0].size, 1500u);
  EXPECT_EQ(collector.seen[0].attributes, kAttrArchive);
}

// A directory that two entries lead to is listed under the first the walk
// reaches, even when the other comes first in its own directory and is
// taken later; entries that lead back to a directory above are not walked.
TEST(DamagedVolumeEntries, ADirectoryTwoEntriesLeadToIsListedUnderTheFirstReached) {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 100});
  v.Chain({10});
  v.AddEntry(kRoot, "A          ", kAttrDirectory, 10);
  v.Chain({20});
  v.AddEntry(kRoot, "B          ", kAttrDirectory, 20);
  v.AddEntry(10, ".          ", kAttrDirectory, 10);
  v.AddEntry(10, "..         ", kAttrDirectory, 0);
  v.AddEntry(10, "BACK       ", kAttrDirectory, 10);
  v.AddEntry(10, "B2         ", kAttrDirectory, 20);  // B's, reached here first
  v.Chain({30});
  v.AddEntry(20, "IN-B    TXT", kAttrArchive, 30, 5);
  MemoryPlatform platform;
  platform.SetImage('C', v.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  Collector collector;
  ASSERT_EQ(EnumerateFATEntries(Collect, &collector), 1);
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::vector<ListRun>>>> got;
  for (const Seen& s : collector.seen) {
    got.push_back({s.shortPath, {s.damage, s.runs}});
  }
  using P = std::pair<std::uint32_t, std::vector<ListRun>>;
  const std::vector<std::pair<std::string, P>> expected = {
      {"C:\\A", P{0, {{10, 1}}}},
      {"C:\\A\\BACK", P{FATEXTENTS_DAMAGE_CROSS_LINKED, {}}},
      {"C:\\A\\B2", P{0, {{20, 1}}}},
      {"C:\\A\\B2\\IN-B.TXT", P{0, {{30, 1}}}},
      {"C:\\B", P{FATEXTENTS_DAMAGE_CROSS_LINKED, {}}},
  };
  EXPECT_EQ(got, expected);
}

// A read that fails (or comes back short) at any point of the walk: 0, and
// what was delivered before it is the start of the whole walk. The sweep
// goes on until a walk no longer meets the planned fault.
TEST(DamagedVolumeEntries, AFailingDeviceGivesZeroAndNothingUnread) {
  MemoryPlatform platform;
  CraftedVolume v = DamagedVolume();
  v.Chain({60, 62, 64});
  v.AddEntry(40, "SUB        ", kAttrDirectory, 60);
  v.Chain({70});
  v.AddEntry(60, "DEEP    TXT", kAttrArchive, 70, 1);
  platform.SetImage('C', v.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  Collector all;
  ASSERT_EQ(EnumerateFATEntries(Collect, &all), 1);
  ASSERT_EQ(all.seen[11].shortPath, "C:\\DIR\\SUB\\DEEP.TXT");
  for (const bool shortRead : {false, true}) {
    // The first read is the FAT copy's, through ReadSectors, whose rule on
    // short reads is its own; every later one is the walk's.
    for (int n = shortRead ? 2 : 1;; ++n) {
      SCOPED_TRACE(std::to_string(n) + (shortRead ? " short" : " failed"));
      FaultInjector faults;
      if (shortRead) {
        faults.ShortReadNth(n, 100);
      } else {
        faults.FailNth(Op::kRead, n, kErrorReadFault);
      }
      Collector some;
      const int result = EnumerateFATEntries(Collect, &some);
      if (!faults.Fired()) {
        EXPECT_EQ(result, 1);
        EXPECT_GT(n, 3);  // the FAT, the boot sector, the root, directories
        break;
      }
      EXPECT_EQ(result, 0);
      EXPECT_LT(some.seen.size(), all.seen.size());
      EXPECT_TRUE(std::equal(some.seen.begin(), some.seen.end(), all.seen.begin()));
    }
  }
  EXPECT_EQ(platform.OutstandingLists(), 0u);
}

// 8.3 names without a long name: the short path keeps the stored OEM
// bytes, the long path decodes them in the code page in force and applies
// DIR_NTRes's lower-case flags.
TEST(ShortNameEntries, LongPathsDecodeTheOemBytesInTheCodePageInForce) {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 50});
  v.Chain({5});
  v.AddEntry(kRoot, "\x9DRE     TXT", kAttrArchive, 5, 10);
  v.Chain({6});
  const std::size_t flagged = v.AddEntry(kRoot, "README  TXT", kAttrArchive, 6, 10);
  v.bytes[flagged + 12] = 0x18;  // DIR_NTRes: name and extension in lower case
  MemoryPlatform platform;
  platform.SetImage('C', v.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  for (const auto& [page, oe] : std::vector<std::pair<unsigned, std::string>>{
           {437, "\xC2\xA5"}, {850, "\xC3\x98"}}) {  // 0x9D: ¥ in 437, Ø in 850 (the default)
    SCOPED_TRACE(page);
    ASSERT_EQ(SetShortNameCodePage(page), 1);
    Collector collector;
    ASSERT_EQ(EnumerateFATEntries(Collect, &collector), 1);
    ASSERT_EQ(collector.seen.size(), 2u);
    EXPECT_EQ(collector.seen[0].shortPath, "C:\\\x9DRE.TXT");
    EXPECT_EQ(collector.seen[0].longPath, "C:\\" + oe + "RE.TXT");
    EXPECT_EQ(collector.seen[1].shortPath, "C:\\README.TXT");
    EXPECT_EQ(collector.seen[1].longPath, "C:\\readme.txt");
  }
}

// Requests from inside the callback are served; a callback that closes the
// volume, or opens another in its place, ends the walk.
TEST(DamagedVolumeEntries, TheCallbackMayAskButNotCloseTheVolume) {
  MemoryPlatform platform;
  platform.SetImage('C', DamagedVolume().bytes);
  platform.SetImage('D', CraftedVolume::Fat32({.clusters = 70000}).bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  struct Asking {
    int calls = 0;
    int sameRuns = 0;
    char reopen = 0;  // 0: ask; else close at the second entry and open this letter
  };
  const auto ask = [](const FATEXTENTS_ENTRY* entry, void* context) -> int {
    auto* asking = static_cast<Asking*>(context);
    ++asking->calls;
    if (asking->reopen != 0 && asking->calls == 2) {
      ExitGetFATFileExtents();
      if (asking->reopen != '-') {
        EXPECT_EQ(InitializeGetFATFileExtents(asking->reopen), 1);
      }
      return 1;
    }
    FILE_LIST_HEADER* list = nullptr;
    std::uint32_t first = 0;
    if (entry->Damage == 0 && GetFATFileExtents(entry->ShortPath, &list, &first) == 1) {
      asking->sameRuns += Runs(list) == Runs(entry->Runs) ? 1 : 0;
      FreeMemory(list);
    }
    return 1;
  };
  Asking asking;
  EXPECT_EQ(EnumerateFATEntries(ask, &asking), 1);
  EXPECT_EQ(asking.sameRuns, 4);  // the sound ones: FIRST, DIR, INNER and RUN
  for (const char reopen : {'-', 'D'}) {
    SCOPED_TRACE(reopen);
    ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
    Asking closing;
    closing.reopen = reopen;
    EXPECT_EQ(EnumerateFATEntries(ask, &closing), 0);
    EXPECT_EQ(closing.calls, 2);
  }
  EXPECT_EQ(platform.OutstandingLists(), 0u);
}

TEST(DamagedVolumeEntries, RefusedWithoutAVolumeOrACallback) {
  MemoryPlatform platform;
  Collector collector;
  EXPECT_EQ(EnumerateFATEntries(Collect, &collector), 0);
  platform.SetImage('C', DamagedVolume().bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  EXPECT_EQ(EnumerateFATEntries(nullptr, &collector), 0);
  EXPECT_TRUE(collector.seen.empty());
}

}  // namespace
}  // namespace fatextents::testing
