// The walk of a whole volume into a model: every directory listed (on several
// threads) and put together in the order of a plain depth-first listing, the
// FAT read and counted on a thread of its own, and what the walk reports of
// directories it cannot list. One file past the usual length: the walk,
// its FAT reader and the listing share the in-memory volumes built at the
// top, and each case holds one against the others.
#include "walk/volume_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/crafted_volume.h"
#include "support/hostile_volumes.h"
#include "support/image_builder.h"
#include "tool/cpu_mask.h"
#include "tool/process_threads.h"
#include "tool/tool_fixture.h"
#include "tool/tool_test_support.h"
#include "walk/directory_walk.h"
#include "walk/fat_counts.h"
#include "walk/fat_reader.h"
#include "walk/listings_ahead.h"

namespace fatextents::tool {
namespace {

using testing::CraftedVolume;
using testing::kAttrArchive;
using testing::kAttrDirectory;
using testing::kRoot;
using testing::ShortEntry;
using testing::WriteEntries;

std::string WriteImage(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  std::string path = testing::ScratchPath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct Walked {
  bool ok = false;
  std::string error;
  VolumeModel model;
  std::vector<std::string> paths;   // every node's NodePath, in node order
  std::vector<std::string> errors;  // every walk error's text, in order
};

Walked Walk(const std::string& path, unsigned threads = 0) {
  Walked w;
  OpenedVolume volume;
  if (!volume.Open(path, &w.error)) {
    return w;
  }
  w.ok = LoadVolumeModel(volume, &w.model, {}, &w.error, threads);
  for (std::size_t i = 0; i < w.model.nodes.size(); ++i) {
    w.paths.push_back(NodePath(w.model, i));
  }
  for (const WalkError& e : w.model.walkErrors) {
    w.errors.push_back(WalkErrorText(w.model, e));
  }
  return w;
}

// The paths a plain listing gives, one directory after the other as a depth
// first walk reaches it (its entries first, then its subdirectories in
// on-disk order), each directory's first cluster listed once.
std::vector<std::string> PlainWalk(const std::string& path) {
  OpenedVolume volume;
  std::string error;
  EXPECT_TRUE(volume.Open(path, &error)) << error;
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::uint32_t>> pending = {{"", 0}};
  std::unordered_set<std::uint32_t> listed;
  if (volume.view().geometry().type == fatview::FatType::kFat32) {
    paths.emplace_back("/");
    listed.insert(volume.view().geometry().rootCluster);
  }
  while (!pending.empty()) {
    const std::string prefix = pending.back().first;
    const std::uint32_t first = pending.back().second;
    pending.pop_back();
    std::vector<std::pair<std::string, std::uint32_t>> children;
    volume.view().ListDirectory(
        first,
        [&](const fatview::DirEntry& e) {
          if (e.IsDotEntry() || e.IsVolumeLabel()) {
            return true;
          }
          const std::string name =
              prefix + "/" + (e.longName.empty() ? e.CaseFlaggedShortName() : e.longName);
          paths.push_back(name);
          if (e.IsDirectory() && e.firstCluster != 0 && listed.insert(e.firstCluster).second) {
            children.emplace_back(name, e.firstCluster);
          }
          return true;
        },
        &error);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return paths;
}

class RealVolumeWalk : public ::testing::TestWithParam<int> {};

// mkfs.fat and mtools images, fragmented directories and long names: the
// nodes come in the plain walk's order with every path mdir lists, and the
// counts taken while the FAT was read are those of the model's FAT.
TEST_P(RealVolumeWalk, NodesComeInThePlainWalksOrder) {
  testing::PopulatedImage populated = testing::MakePopulatedImage(GetParam());
  ASSERT_TRUE(populated.error.empty()) << populated.error;
  const std::string path = populated.image->path();
  const Walked w = Walk(path);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_TRUE(w.model.walkErrors.empty());
  EXPECT_EQ(w.paths, PlainWalk(path));
  std::vector<std::string> expected;
  for (const testing::MtoolsEntry& e : populated.tree) {
    expected.push_back(e.longPath);
  }
  std::vector<std::string> got = w.paths;
  got.erase(std::remove(got.begin(), got.end(), "/"), got.end());
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  ASSERT_TRUE(w.model.fatCounts.has_value());
  EXPECT_EQ(*w.model.fatCounts, CountFat(w.model));
}

INSTANTIATE_TEST_SUITE_P(FatTypes, RealVolumeWalk, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "Fat" + std::to_string(p.param);
                         });

// A FAT32 tree of 60 directories, five levels deep, with multi-cluster
// directories and files, 20 in each or as many as given; its FAT (70,000
// clusters, or more for more files) is large enough for a thread of its own.
// Written to a file of the given name (one for each test, as tests run side
// by side); returns its path, and *count gets the directories, the root
// included.
std::string WriteTreeOfSixtyDirectories(const std::string& file, std::size_t* count,
                                        int filesPerDirectory = 20) {
  // Each directory takes a cluster for each file, one for each 16 entries
  // and its own.
  const auto files = static_cast<std::uint32_t>(filesPerDirectory);
  const std::uint32_t clusters = std::max<std::uint32_t>(70000, (files + files / 16 + 8) * 64);
  CraftedVolume crafted = CraftedVolume::Fat32({.clusters = clusters});
  std::uint32_t next = 3;  // the next free cluster; 2 is the root
  std::vector<std::pair<std::uint32_t, int>> directories = {{2, 0}};  // (cluster, depth)
  for (std::size_t d = 0; d < directories.size(); ++d) {
    const auto [cluster, depth] = directories[d];
    std::vector<testing::RawEntry> entries;
    if (cluster != 2) {
      entries.push_back(ShortEntry(".          ", kAttrDirectory, cluster));
      entries.push_back(ShortEntry("..         ", kAttrDirectory, 0));
    }
    const int subdirectories = depth < 4 && directories.size() < 60 ? 3 : 0;
    for (int i = 0; i < subdirectories + filesPerDirectory; ++i) {
      const std::string digits = std::to_string(i);
      const std::string name = std::string(i < subdirectories ? "DIR" : "FIL") +
                               std::string(5 - digits.size(), '0') + digits + "   ";
      const std::uint32_t first = next++;
      if (i < subdirectories) {
        directories.emplace_back(first, depth + 1);
        entries.push_back(ShortEntry(name.c_str(), kAttrDirectory, first));
        crafted.Chain({first});
      } else {
        entries.push_back(ShortEntry(name.c_str(), kAttrArchive, first, 512));
        crafted.Chain({first});
      }
    }
    // 22 or more entries of 32 bytes: two clusters of 512 bytes or more, the
    // second one away from the first.
    std::vector<std::uint32_t> chain = {cluster};
    while (chain.size() * (crafted.ClusterBytes() / 32) < entries.size()) {
      chain.push_back(next++);
    }
    crafted.Chain(chain);
    WriteEntries(crafted, cluster, 0, entries);
  }
  *count = directories.size();
  return WriteImage(crafted.bytes, file);
}

// The tree above listed by one thread and by eight: the same model, in the
// plain walk's order; with 1,100 files in each directory, nodes enough for
// them to be written on several threads too.
TEST(VolumeWalkTest, ManyThreadsMakeTheModelOfOne) {
  for (const int files : {20, 1100}) {
    std::size_t directories = 0;
    const std::string path = WriteTreeOfSixtyDirectories(
        "walk-threads-" + std::to_string(files) + ".img", &directories, files);
    const Walked one = Walk(path, 1);
    const Walked eight = Walk(path, 8);
    ASSERT_TRUE(one.ok && eight.ok) << one.error << eight.error;
    EXPECT_EQ(one.paths.size(), 1 + (directories - 1) + files * directories);
    EXPECT_EQ(one.paths, PlainWalk(path)) << files;
    EXPECT_EQ(eight.paths, one.paths) << files;
    ASSERT_EQ(eight.model.nodes.size(), one.model.nodes.size());
    for (std::size_t i = 0; i < one.model.nodes.size(); ++i) {
      const FileNode& a = one.model.nodes[i];
      const FileNode& b = eight.model.nodes[i];
      ASSERT_EQ(std::tie(b.firstCluster, b.size, b.parent, b.isDirectory),
                std::tie(a.firstCluster, a.size, a.parent, a.isDirectory))
          << files << " files, node " << i;
    }
  }
}

// What a walk hands its visitor, as lines.
class RecordingVisitor final : public DirectoryVisitor {
 public:
  std::vector<std::string> calls;

  void Enter(const WalkedDirectory& d) override {
    std::ostringstream line;
    line << "enter " << d.node << " " << d.first;
    calls.push_back(line.str());
  }
  void Entries(const WalkedDirectory&, std::size_t firstNode, Listing& listing) override {
    std::ostringstream line;
    line << "entries " << firstNode;
    for (const ListedEntry& e : listing.entries) {
      line << " " << listing.NameOf(e) << ":" << e.firstCluster;
    }
    calls.push_back(line.str());
  }
  void Error(std::uint32_t node, std::string message) override {
    std::ostringstream line;
    line << "error " << node << " " << message;
    calls.push_back(line.str());
  }
};

// Listings ahead on seven helpers give the walk's visitor the calls of a
// walk that lists every directory itself, in a window of one byte (each
// listing waits for the walk to take the ones before) as in a wide one;
// and the window bounds what they hold: the tree's 60 listings take some
// 10 KiB each, and a window of one byte holds at most one for each thread.
TEST(VolumeWalkTest, ListingsAheadInAnyWindowMakeTheCallsOfAWalkWithout) {
  std::size_t directories = 0;
  const std::string path = WriteTreeOfSixtyDirectories("walk-window.img", &directories, 200);
  const auto walk = [&](std::size_t window, std::size_t* peak) {
    OpenedVolume volume;
    std::string error;
    EXPECT_TRUE(volume.Open(path, &error)) << error;
    DirectoryLister lister;
    lister.Prepare(volume.view(), volume.codePage());
    RecordingVisitor visitor;
    if (window == 0) {
      WalkDirectories(volume.view(), lister, visitor);
    } else {
      ListingsAhead ahead(volume.view(), lister, 7, window);
      WalkDirectories(volume.view(), lister, visitor, {}, &ahead);
      *peak = ahead.PeakHeld();
    }
    return visitor.calls;
  };
  std::size_t peak = 0;
  const std::vector<std::string> alone = walk(0, &peak);
  ASSERT_EQ(alone.size(), 2 * directories);
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(walk(std::size_t{64} << 20, &peak), alone) << "round " << round;
    EXPECT_EQ(walk(1, &peak), alone) << "round " << round;
    EXPECT_LE(peak, std::size_t{8} * (32 << 10)) << "round " << round;
  }
}

// Given one CPU, the walk reads the FAT and lists every directory on the
// calling thread: no thread is running at any of its progress calls, and
// the model is the one of a walk on many.
TEST(VolumeWalkTest, OneCpuStartsNoThread) {
  ASSERT_EQ(unsetenv("FATEXTENTS_THREADS"), 0);
  std::size_t directories = 0;
  const std::string path = WriteTreeOfSixtyDirectories("walk-one-cpu.img", &directories);
  const Walked many = Walk(path, 8);
  ASSERT_TRUE(many.ok) << many.error;
  std::size_t before = 0;
  std::size_t most = 0;
  std::size_t calls = 0;
  VolumeModel model;
  bool ok = false;
  ASSERT_TRUE(cpu_mask::RunOnCpus(1, [&] {
    OpenedVolume volume;
    std::string error;
    ASSERT_TRUE(volume.Open(path, &error)) << error;
    before = ThreadsOfThisProcess();
    ok = LoadVolumeModel(
        volume, &model,
        [&](std::uint64_t, std::uint64_t) {
          ++calls;
          most = std::max(most, ThreadsOfThisProcess());
        },
        &error);
  }));
  ASSERT_TRUE(ok);
  EXPECT_GE(calls, directories);
  EXPECT_EQ(most, before);
  ASSERT_EQ(model.nodes.size(), many.model.nodes.size());
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    EXPECT_EQ(NodePath(model, i), many.paths[i]);
  }
}

// Told to use no thread, the reader has the whole FAT in when Start returns,
// however large it is.
TEST(VolumeWalkTest, TheFatReaderWithoutAThreadReadsBeforeStartReturns) {
  std::size_t directories = 0;
  const std::string path = WriteTreeOfSixtyDirectories("walk-fat-reader.img", &directories);
  OpenedVolume volume;
  std::string error;
  ASSERT_TRUE(volume.Open(path, &error)) << error;
  ClusterArray<std::uint32_t> entries;
  FatReader reader;
  reader.Start(volume.source(), volume.view().geometry(), &entries, false);
  EXPECT_TRUE(reader.Done());
  FatCounts counts;
  EXPECT_TRUE(reader.Finish(&counts, &error)) << error;
  EXPECT_EQ(counts.free + reader.ClustersInUse(), volume.view().geometry().clusterCount);
}

// A directory entry that leads back to a directory already listed (its own
// directory, or one listed under another name) is reported and not followed;
// a directory whose chain breaks keeps the entries before the break.
TEST(VolumeWalkTest, DirectoriesThatLeadBackOrBreakAreReported) {
  CraftedVolume crafted = CraftedVolume::Fat16({.clusters = 4100});
  crafted.Chain({10});
  crafted.Chain({20});
  crafted.Chain({30});
  crafted.SetFat(11, 0);  // C's chain: 11, then a free entry
  WriteEntries(
      crafted, kRoot, 0,
      {ShortEntry("A          ", kAttrDirectory, 10), ShortEntry("B          ", kAttrDirectory, 20),
       ShortEntry("F       TXT", kAttrArchive, 30, 100)});
  WriteEntries(
      crafted, 10, 0,
      {ShortEntry(".          ", kAttrDirectory, 10), ShortEntry("..         ", kAttrDirectory, 0),
       ShortEntry("C          ", kAttrDirectory, 11), ShortEntry("BACK       ", kAttrDirectory, 10),
       ShortEntry("B2         ", kAttrDirectory, 20)});
  // Cluster 11 full: the listing goes on to the free entry.
  WriteEntries(crafted, 11, 0,
               std::vector<testing::RawEntry>(16, ShortEntry("FILLER  TXT", kAttrArchive, 0)));
  WriteEntries(crafted, 20, 0, {ShortEntry("IN-B    TXT", kAttrArchive, 0)});

  const Walked w = Walk(WriteImage(crafted.bytes, "walk-lead-back.img"));
  ASSERT_TRUE(w.ok) << w.error;
  const std::vector<std::string> expectedStart = {"/A", "/B", "/F.TXT", "/A/C", "/A/BACK", "/A/B2"};
  ASSERT_GE(w.paths.size(), expectedStart.size() + 17);
  EXPECT_EQ(std::vector<std::string>(w.paths.begin(), w.paths.begin() + 6), expectedStart);
  EXPECT_EQ(w.paths[6], "/A/C/FILLER.TXT");
  EXPECT_EQ(w.paths.back(), "/B/IN-B.TXT");
  EXPECT_EQ(w.paths.size(), 6u + 16u + 1u);
  EXPECT_EQ(w.errors,
            (std::vector<std::string>{"/A/BACK: leads back to a directory already listed",
                                      "/A/B2: leads back to a directory already listed",
                                      "/A/C: directory chain broken: free, bad or out of range"}));
}

// Directory chains that share clusters list each cluster once: a directory
// that starts inside another's chain is not listed, one whose chain runs
// into another's is listed up to there, and a circle fails its listing as
// it always did; each is reported.
TEST(VolumeWalkTest, DirectoryChainsThatShareClustersAreListedOnce) {
  CraftedVolume crafted = CraftedVolume::Fat16({.clusters = 4100});
  crafted.Chain({10, 11, 12});
  crafted.Chain({20, 21}, 11);
  crafted.Chain({30, 31}, 30);
  WriteEntries(
      crafted, kRoot, 0,
      {ShortEntry("A          ", kAttrDirectory, 10), ShortEntry("B          ", kAttrDirectory, 11),
       ShortEntry("C          ", kAttrDirectory, 20),
       ShortEntry("D          ", kAttrDirectory, 30)});
  // Full clusters, so that no end mark stops a listing early.
  for (const std::uint32_t c : {10u, 11u, 12u, 20u, 21u, 30u, 31u}) {
    std::vector<testing::RawEntry> entries;
    for (unsigned i = 0; i < 16; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "C%02u%02u      ", c, 10 + i);
      entries.push_back(ShortEntry(name, kAttrArchive, 0));
    }
    WriteEntries(crafted, c, 0, entries);
  }
  const std::string path = WriteImage(crafted.bytes, "walk-shared-chains.img");
  const Walked w = Walk(path);
  ASSERT_TRUE(w.ok) << w.error;
  ASSERT_EQ(w.paths.size(), 4u + 3 * 16 + 2 * 16);
  EXPECT_EQ(w.paths[4], "/A/C1010");
  EXPECT_EQ(w.paths[4 + 3 * 16], "/C/C2010");
  EXPECT_EQ(w.paths.back(), "/C/C2125") << "cluster 11 is A's alone";
  EXPECT_EQ(w.errors, (std::vector<std::string>{
                          "/B: starts inside a directory already listed",
                          "/C: runs into a directory already listed: listed up to there",
                          "/D: cluster chain loop"}));
}

// Sixty-four directories whose chains run into others', listed on
// one thread and on eight, again and again: which thread claims a shared
// cluster first varies, the model does not.
TEST(VolumeWalkTest, SharedDirectoryChainsMakeOneModelOnAnyNumberOfThreads) {
  constexpr std::uint32_t kDirectories = 64;
  CraftedVolume crafted = CraftedVolume::Fat32({.clusters = 70000});
  std::vector<testing::RawEntry> root;
  auto firstOf = [](std::uint32_t d) { return 100 + 3 * d; };
  for (std::uint32_t d = 0; d < kDirectories; ++d) {
    char name[16];
    std::snprintf(name, sizeof name, "DIR%02u      ", 10 + d);
    root.push_back(ShortEntry(name, kAttrDirectory, firstOf(d)));
    const std::uint32_t first = firstOf(d);
    // Its third cluster leads into the second of a later directory (no
    // circle: every cluster is then listed once, in one listing or other).
    const std::uint32_t into = d + 1 + (d * 7) % 5;
    crafted.Chain({first, first + 1, first + 2},
                  into < kDirectories ? firstOf(into) + 1 : testing::kEndOfChain);
  }
  crafted.Chain({2, 3, 4, 5, 6});  // the root: 80 entries
  WriteEntries(crafted, kRoot, 0, root);
  for (std::uint32_t d = 0; d < kDirectories; ++d) {
    for (std::uint32_t k = 0; k < 3; ++k) {
      std::vector<testing::RawEntry> entries;
      for (std::uint32_t i = 0; i < 16; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%07u   ", (firstOf(d) + k) * 16 + i);
        entries.push_back(ShortEntry(name, kAttrArchive, 0));
      }
      WriteEntries(crafted, firstOf(d) + k, 0, entries);
    }
  }
  const std::string path = WriteImage(crafted.bytes, "walk-shared-threads.img");
  const Walked one = Walk(path, 1);
  ASSERT_TRUE(one.ok) << one.error;
  // Every directory cluster listed once: its 16 entries, and the directories.
  EXPECT_EQ(one.paths.size(), 1 + kDirectories + 3 * kDirectories * 16);
  for (int round = 0; round < 20; ++round) {
    const Walked eight = Walk(path, 8);
    ASSERT_EQ(eight.paths, one.paths) << "round " << round;
    ASSERT_EQ(eight.errors, one.errors) << "round " << round;
  }
}

// A tree deeper than a path can name: the directory whose path reaches
// PATH_MAX is reported once and not listed, and nothing below it is read.
TEST(VolumeWalkTest, ADirectoryDeeperThanPathMaxIsNotListed) {
  const std::string path =
      WriteImage(testing::DeepTree(40, testing::DeepDamage::kSizeMismatch), "walk-deep.img");
  const Walked w = Walk(path);
  ASSERT_TRUE(w.ok) << w.error;
  // Levels 0 .. 14 listed (a directory and a file each), level 15's
  // directory named in level 14 but not listed: its path is 16 × 256 bytes.
  EXPECT_EQ(w.paths.size(), 16u + 15u);
  std::size_t longest = 0;
  for (const std::string& p : w.paths) {
    longest = std::max(longest, p.size());
  }
  EXPECT_EQ(longest, 16u * 256);
  ASSERT_EQ(w.errors.size(), 1u);
  EXPECT_EQ(w.errors[0].substr(0, 11), "/Level 0 nn");
  EXPECT_EQ(w.errors[0].substr(w.errors[0].size() - 41),
            "n: path too long for PATH_MAX: not listed");
  EXPECT_EQ(w.errors[0].find("/Level 15 "), 15u * 256);
}

// A boot sector that counts more clusters than its FAT has entries for: the
// model ends where the FAT does, and says so first.
TEST(VolumeWalkTest, AFatShorterThanTheDataRegionEndsTheModel) {
  CraftedVolume crafted = CraftedVolume::Fat16({.clusters = 4100});
  testing::StoreLe16(crafted.BootSector() + 19, 0);
  testing::StoreLe32(crafted.BootSector() + 32, crafted.firstDataSector + 5000);
  crafted.Chain({10});
  WriteEntries(crafted, kRoot, 0, {ShortEntry("F       TXT", kAttrArchive, 10, 100)});
  const Walked w = Walk(WriteImage(crafted.bytes, "walk-short-fat.img"));
  ASSERT_TRUE(w.ok) << w.error;
  const std::uint32_t entries = crafted.sectorsPerFat * 512 / 2;
  EXPECT_EQ(w.model.layout.clusterCount, entries - 2);
  EXPECT_EQ(w.model.fat.size(), entries);
  ASSERT_FALSE(w.errors.empty());
  EXPECT_EQ(w.errors[0],
            "the FAT has entries for " + std::to_string(entries - 2) + " of 5000 clusters");
  EXPECT_EQ(w.paths, (std::vector<std::string>{"/F.TXT"}));
  EXPECT_EQ(w.model.fatCounts->free, entries - 2 - 1);
}

// The FAT cannot be read (the image ends inside it): the walk fails with the
// byte where the read failed, whatever the listing found meanwhile.
TEST(VolumeWalkTest, AFatThatCannotBeReadFailsTheWalk) {
  CraftedVolume crafted = CraftedVolume::Fat16({.clusters = 4100});
  std::vector<std::uint8_t> cut(crafted.bytes.begin(), crafted.bytes.begin() + 1024);
  const Walked w = Walk(WriteImage(cut, "walk-cut-fat.img"));
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.error, "cannot read the FAT at byte 512");
}

// A boot sector that claims a FAT of 16 MiB on a volume of 64 KiB: the read
// fails at the first slice beyond the source, before the rest is read.
TEST(VolumeWalkTest, AClaimedHugeFatFailsAtTheFirstSliceBeyondTheSource) {
  CraftedVolume crafted = CraftedVolume::Fat32({.clusters = 65600});
  std::vector<std::uint8_t> head(crafted.bytes.begin(), crafted.bytes.begin() + 65536);
  testing::StoreLe32(head.data() + 32, 0x0FF00000);  // BPB_TotSec32: 128 GiB
  testing::StoreLe32(head.data() + 36, 0x00008000);  // BPB_FATSz32: a FAT of 16 MiB
  class RecordingSource final : public fatview::ByteSource {
   public:
    explicit RecordingSource(const std::vector<std::uint8_t>& bytes)
        : inner_(bytes.data(), bytes.size()) {}
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
      lengths.push_back(length);
      return inner_.ReadAt(offset, buffer, length);
    }
    std::vector<std::size_t> lengths;

   private:
    fatview::MemoryByteSource inner_;
  } source(head);
  fatview::Volume view;
  ASSERT_TRUE(view.Open(source, nullptr));
  source.lengths.clear();
  const fatview::Geometry& g = view.geometry();
  fatview::Geometry layout;
  layout.type = fatview::FatType::kFat32;
  layout.bytesPerSector = g.bytesPerSector;
  layout.reservedSectors = g.reservedSectors;
  layout.sectorsPerFat = g.sectorsPerFat;
  layout.clusterCount = g.clusterCount;
  ClusterArray<std::uint32_t> entries;
  FatReader reader;
  reader.Start(source, layout, &entries);
  FatCounts counts;
  std::string error;
  EXPECT_FALSE(reader.Finish(&counts, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(source.lengths.size(), 1u);
  EXPECT_LE(source.lengths[0], 1u << 20) << "read in slices, not whole";
}

}  // namespace
}  // namespace fatextents::tool
