// GetFATFreeRuns and GetFATBadRuns: crafted FATs against a walk of the same
// entries here, real mtools images against mdir's free bytes.
#include "volumewide/cluster_runs.h"

#include <gtest/gtest.h>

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
#include "support/posix_fixture.h"

namespace fatextents::testing {
namespace {

// The runs of clusters 2 .. last whose entry is value, walked entry by entry.
std::vector<ListRun> Walk(const std::function<std::uint32_t(std::uint32_t)>& entryOf,
                          std::uint32_t last, std::uint32_t value) {
  std::vector<ListRun> runs;
  for (std::uint32_t c = 2; c <= last; ++c) {
    if (entryOf(c) != value) {
      continue;
    }
    if (!runs.empty() && runs.back().first + runs.back().second == c) {
      ++runs.back().second;
    } else {
      runs.emplace_back(c, 1);
    }
  }
  return runs;
}

std::vector<ListRun> TakeRuns(int (*get)(FILE_LIST_HEADER**)) {
  FILE_LIST_HEADER* list = nullptr;
  EXPECT_EQ(get(&list), 1);
  if (list == nullptr) {
    return {};
  }
  std::vector<ListRun> runs = Runs(list);
  FreeMemory(list);
  return runs;
}

struct CraftedCase {
  const char* name;
  bool fat32;
};

class CraftedClusterRuns : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedClusterRuns, RunsAreTheFatsOwnWithOneReadOfIt) {
  CraftedVolume volume = GetParam().fat32 ? CraftedVolume::Fat32({.clusters = 200})
                                          : CraftedVolume::Fat16({.clusters = 200});
  const std::uint32_t bad = GetParam().fat32 ? 0x0FFFFFF7u : 0xFFF7u;
  volume.Chain({3, 4, 5, 9});
  volume.Chain({20, 19, 18});
  for (std::uint32_t c = 40; c < 60; ++c) {
    volume.SetFat(c, c + 1);
  }
  volume.SetFat(60, kEndOfChain);
  volume.SetFat(70, bad);
  volume.SetFat(71, bad);
  volume.SetFat(150, bad);
  // The last data cluster in use, so that the free runs end before it.
  volume.SetFat(volume.bpbClusters + 1, 7);
  MemoryPlatform platform;
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  const auto entryOf = [&volume](std::uint32_t c) { return volume.Fat(c); };
  const std::uint32_t last = volume.bpbClusters + 1;

  const std::size_t readsBefore = platform.reads.size();
  const std::vector<ListRun> free = TakeRuns(GetFATFreeRuns);
  EXPECT_EQ(free, Walk(entryOf, last, 0));
  // One read, of the first FAT, and nothing else.
  ASSERT_EQ(platform.reads.size(), readsBefore + 1);
  EXPECT_EQ(platform.reads.back().offset, std::uint64_t{volume.fatStartSector} * 512);

  const std::vector<ListRun> badRuns = TakeRuns(GetFATBadRuns);
  EXPECT_EQ(badRuns, (std::vector<ListRun>{{70, 2}, {150, 1}}));
  EXPECT_EQ(platform.OutstandingLists(), 0u);
  EXPECT_EQ(platform.badFrees, 0);

  // A volume changed since the opening is seen at the next call.
  CraftedVolume changed = volume;
  changed.SetFat(100, kEndOfChain);
  platform.Image('C') = changed.bytes;
  EXPECT_EQ(TakeRuns(GetFATFreeRuns),
            Walk([&changed](std::uint32_t c) { return changed.Fat(c); }, last, 0));
}

// Runs of every length at every offset from the FAT's blocks of entries:
// one cluster, a few, exactly a block, across blocks, alternating, up to
// the last cluster; FAT32 entries whose reserved top bits are set count by
// their low 28 bits.
TEST_P(CraftedClusterRuns, RunsOfEveryShapeAreThoseOfAWalkEntryByEntry) {
  const bool fat32 = GetParam().fat32;
  CraftedVolume volume =
      fat32 ? CraftedVolume::Fat32({.clusters = 3000}) : CraftedVolume::Fat16({.clusters = 3000});
  const std::uint32_t last = volume.bpbClusters + 1;
  const std::uint32_t bad = fat32 ? 0x0FFFFFF7u : 0xFFF7u;
  std::uint32_t seed = 25;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (std::uint32_t c = 2; c <= last;) {
    // A stretch of one kind: lengths around the block sizes as often as not.
    const std::uint32_t lengths[] = {1, 2, 3, 63, 64, 65, 127, 128, 129, 200};
    const std::uint32_t length = next() % 2 == 0 ? lengths[next() % 10] : 1 + next() % 8;
    const std::uint32_t kind = next() % 4;
    for (std::uint32_t i = 0; i < length && c <= last; ++i, ++c) {
      const std::uint32_t values[] = {0, c + 1, bad, fat32 ? 0xF0000000u : 0u};
      volume.SetFat(c, values[kind]);
    }
  }
  volume.SetFat(last, 0);  // a run that ends at the last cluster
  volume.SetFat(last - 1, 0);
  MemoryPlatform platform;
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  const auto entryOf = [&volume, fat32](std::uint32_t c) {
    return fat32 ? volume.Fat(c) & 0x0FFFFFFFu : volume.Fat(c);
  };
  const std::vector<ListRun> free = TakeRuns(GetFATFreeRuns);
  EXPECT_EQ(free, Walk(entryOf, last, 0));
  ASSERT_GT(free.size(), 20u);
  EXPECT_EQ(free.back().first + free.back().second, last + 1);
  EXPECT_EQ(TakeRuns(GetFATBadRuns), Walk(entryOf, last, bad));
  EXPECT_EQ(platform.OutstandingLists(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Widths, CraftedClusterRuns,
                         ::testing::Values(CraftedCase{"Fat16", false}, CraftedCase{"Fat32", true}),
                         [](const ::testing::TestParamInfo<CraftedCase>& param) {
                           return std::string(param.param.name);
                         });

// A FAT32 of several pieces' size whose stretches of every kind end on and
// around the pieces' edges: every kernel gives the runs of a walk entry by
// entry, and the FAT is read once, its pieces one after another.
TEST(ClusterRuns, EveryKernelGivesTheWalksRunsAcrossThePieces) {
  CraftedVolume volume = CraftedVolume::Fat32({.clusters = 200000, .clustersHeld = 8});
  const std::uint32_t last = volume.bpbClusters + 1;
  std::uint32_t seed = 2025;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // Long stretches (thousands of blocks where nothing changes) and short
  // ones, and single entries at the pieces' edges (65,536 entries apart).
  for (std::uint32_t c = 2; c <= last;) {
    const std::uint32_t length = next() % 32 == 0 ? 1 + next() % 5000 : 1 + next() % 70;
    const std::uint32_t kind = next() % 4;
    for (std::uint32_t i = 0; i < length && c <= last; ++i, ++c) {
      const std::uint32_t values[] = {0, c + 1, 0x0FFFFFF7u, 0xF0000000u};
      volume.SetFat(c, values[kind]);
    }
  }
  for (const std::uint32_t edge : {65536u, 131072u, 196608u}) {
    volume.SetFat(edge - 1, 0);
    volume.SetFat(edge, 7);
    volume.SetFat(edge + 1, 0);
  }
  volume.SetFat(last, 0);
  // A file whose chain lies past the first piece, which a request after the
  // free runs finds in the FAT and not in what the pieces left in memory.
  volume.SetFat(2, kEndOfChain);
  volume.Chain({150000, 150001, 180000});
  volume.AddEntry(kRoot, "FAR     BIN", kAttrArchive, 150000, 3 * volume.ClusterBytes());
  MemoryPlatform platform;
  platform.SetImage('C', volume.bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  const auto entryOf = [&volume](std::uint32_t c) { return volume.Fat(c) & 0x0FFFFFFFu; };
  const std::vector<ListRun> wantFree = Walk(entryOf, last, 0);
  const std::vector<ListRun> wantBad = Walk(entryOf, last, 0x0FFFFFF7u);
  ASSERT_GT(wantFree.size(), 200u);
  for (const RunKernel kernel : {RunKernel::kWidest, RunKernel::kAvx2, RunKernel::kPortable}) {
    SCOPED_TRACE(static_cast<int>(kernel));
    UseRunKernel(kernel);
    const std::size_t readsBefore = platform.reads.size();
    EXPECT_EQ(TakeRuns(GetFATFreeRuns), wantFree);
    // The first FAT once, piece after piece.
    std::uint64_t offset = std::uint64_t{volume.fatStartSector} * 512;
    ASSERT_GT(platform.reads.size(), readsBefore + 1);
    for (std::size_t i = readsBefore; i < platform.reads.size(); ++i) {
      EXPECT_EQ(platform.reads[i].offset, offset);
      offset += platform.reads[i].count;
    }
    EXPECT_EQ(offset, (std::uint64_t{volume.fatStartSector} + VolData.SectorsPerFAT) * 512);
    EXPECT_EQ(TakeRuns(GetFATBadRuns), wantBad);
    FILE_LIST_HEADER* list = nullptr;
    std::uint32_t first = 0;
    ASSERT_EQ(GetFATFileExtents("C:\\FAR.BIN", &list, &first), 1);
    EXPECT_EQ(first, 150000u);
    EXPECT_EQ(Runs(list), (std::vector<ListRun>{{150000, 2}, {180000, 1}}));
    FreeMemory(list);
  }
  UseRunKernel(RunKernel::kWidest);
  EXPECT_EQ(platform.OutstandingLists(), 0u);
  EXPECT_EQ(platform.badFrees, 0);
}

TEST(ClusterRuns, RefusedWithoutAVolumeOrAList) {
  MemoryPlatform platform;
  FILE_LIST_HEADER* list = nullptr;
  EXPECT_EQ(GetFATFreeRuns(&list), 0);
  EXPECT_EQ(GetFATBadRuns(&list), 0);
  EXPECT_EQ(list, nullptr);
  platform.SetImage('C', CraftedVolume::Fat16({.clusters = 50}).bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  EXPECT_EQ(GetFATFreeRuns(nullptr), 0);
  EXPECT_EQ(platform.listAllocations, 0);
}

TEST(ClusterRuns, FailedFatReadLeavesTheListAlone) {
  MemoryPlatform platform;
  platform.SetImage('C', CraftedVolume::Fat16({.clusters = 50}).bytes);
  ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
  FaultInjector faults;
  faults.FailNth(Op::kRead, 1, kErrorReadFault);
  auto* untouched = reinterpret_cast<FILE_LIST_HEADER*>(0x1);
  FILE_LIST_HEADER* list = untouched;
  EXPECT_EQ(GetFATFreeRuns(&list), 0);
  EXPECT_EQ(list, untouched);
  EXPECT_EQ(platform.OutstandingLists(), 0u);
}

class MtoolsClusterRuns : public PosixPlatformTest, public ::testing::WithParamInterface<int> {};

// Files written and some deleted again, so that the free space lies in
// several runs; the runs' clusters are mdir's free bytes.
TEST_P(MtoolsClusterRuns, FreeRunsAddUpToMdirsFreeBytes) {
  const int fatBits = GetParam();
  const std::string image = dir.File("free.img");
  std::string out;
  ASSERT_EQ(RunShell("mkfs.fat -C -F " + std::to_string(fatBits) + " -s 1 " + Quoted(image) +
                         (fatBits == 32 ? " 65536" : " 16384"),
                     &out),
            0)
      << out;
  const auto name = [](int i) {
    std::string n = "f";
    n += std::to_string(i);
    return n;
  };
  for (int i = 0; i < 12; ++i) {
    std::ofstream(dir.File(name(i))) << std::string(1000 + 900 * i, 'x');
    ASSERT_EQ(Mtools("mcopy", image, Quoted(dir.File(name(i))) + " ::/", &out), 0) << out;
  }
  for (int i = 1; i < 12; i += 3) {
    ASSERT_EQ(Mtools("mdel", image, "::/" + name(i), &out), 0) << out;
  }
  ASSERT_EQ(Mtools("mdir", image, "::", &out), 0) << out;
  std::uint64_t mdirFree = 0;
  {
    const std::size_t end = out.find(" bytes free");
    ASSERT_NE(end, std::string::npos) << out;
    std::size_t start = end;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(out[start - 1])) != 0 ||
                         out[start - 1] == ' ')) {
      --start;
    }
    for (std::size_t i = start; i < end; ++i) {
      if (out[i] != ' ') {
        mdirFree = mdirFree * 10 + static_cast<std::uint64_t>(out[i] - '0');
      }
    }
  }

  ASSERT_EQ(BindDriveLetter('X', image.c_str()), 1);
  ASSERT_EQ(InitializeGetFATFileExtents('X'), 1);
  const std::vector<ListRun> free = TakeRuns(GetFATFreeRuns);
  EXPECT_GE(free.size(), 4u);
  std::uint64_t clusters = 0;
  for (const ListRun& run : free) {
    clusters += run.second;
  }
  EXPECT_EQ(clusters * static_cast<std::uint64_t>(VolData.BytesPerSector), mdirFree);

  // The same runs from the image's own bytes.
  const std::vector<std::uint8_t> bytes = ReadPrefix(image, kPrefixBytes);
  const std::uint64_t fatStart = std::uint64_t{VolData.ReservedSectors} * VolData.BytesPerSector;
  const auto entryOf = [&](std::uint32_t c) {
    return fatBits == 32 ? LoadLe32(bytes.data() + fatStart + std::size_t{4} * c) & 0x0FFFFFFFu
                         : std::uint32_t{LoadLe16(bytes.data() + fatStart + std::size_t{2} * c)};
  };
  EXPECT_EQ(free, Walk(entryOf, VolData.ClusterLimit - 1, 0));
  EXPECT_TRUE(TakeRuns(GetFATBadRuns).empty());
}

INSTANTIATE_TEST_SUITE_P(Widths, MtoolsClusterRuns, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == 32 ? std::string("Fat32") : std::string("Fat16");
                         });

}  // namespace
}  // namespace fatextents::testing
