// Fuzz target: arbitrary bytes as an exFAT volume, read as the command reads
// one: the boot region, the bitmap and the up-case table, the tree from the
// root (at most 8 levels and 64 directories), and the clusters of every
// file and directory.
//
// Properties checked: every run lies inside the heap and the runs hold the
// count they say, never more clusters than the heap has; a contiguous
// stream is one run and reads no FAT; a name is valid UTF-8 of at most 255
// units; the bitmap covers no more than the heap. Hangs and unbounded
// memory are libFuzzer's -timeout and -rss_limit_mb.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exfat/name_text.h"
#include "exfat/volume.h"
#include "fatview/byte_source.h"
#include "fuzz_check.h"

namespace {

using namespace fatextents::exfat;

constexpr int kMaxDepth = 8;
constexpr int kMaxDirectories = 64;

bool IsValidUtf8(std::string_view text) {
  std::vector<std::uint16_t> units;
  return Utf8ToUnits(text, &units);
}

void CheckClusters(Volume& volume, const StreamClusters& clusters, bool noFatChain,
                   std::uint64_t fatBlocksBefore) {
  const BootRegion& boot = volume.boot();
  std::uint64_t total = 0;
  for (const ClusterRun& run : clusters.runs) {
    FUZZ_CHECK(run.count != 0);
    FUZZ_CHECK(boot.IsValidCluster(run.start));
    FUZZ_CHECK(std::uint64_t{run.start} + run.count - 1 <= boot.MaxCluster());
    total += run.count;
  }
  FUZZ_CHECK(total == clusters.clusters);
  FUZZ_CHECK(total <= boot.clusterCount);
  if (noFatChain) {
    FUZZ_CHECK(clusters.runs.size() <= 1);
    FUZZ_CHECK(volume.fat().blocksRead() == fatBlocksBefore);
  }
}

void Walk(Volume& volume, const DirectoryRef& dir, int depth, int* directories) {
  if (depth > kMaxDepth || ++*directories > kMaxDirectories) {
    return;
  }
  std::vector<FileEntry> entries;
  DirectoryNotes notes;
  std::string error;
  volume.ListDirectory(
      dir,
      [&](const FileEntry& e) {
        entries.push_back(e);
        return entries.size() < 4096;
      },
      &notes, &error);
  CheckClusters(volume, notes.clusters, dir.noFatChain && !dir.isRoot, volume.fat().blocksRead());
  for (const FileEntry& e : entries) {
    FUZZ_CHECK(e.nameUnits.size() <= kMaxNameUnits);
    FUZZ_CHECK(IsValidUtf8(e.name));
    const std::uint64_t before = volume.fat().blocksRead();
    CheckClusters(volume, volume.ClustersOf(e), e.noFatChain, before);
    if (e.IsDirectory() && e.usable) {
      Walk(volume, Volume::DirectoryOf(e), depth + 1, directories);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fatextents::fatview::MemoryByteSource source(data, size);
  Volume volume;
  std::string error;
  if (!volume.Open(source, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(volume.bitmap().coveredClusters() <= volume.boot().clusterCount);
  FUZZ_CHECK(IsValidUtf8(volume.label()));
  CheckClusters(volume, volume.rootClusters(), false, 0);
  CheckClusters(volume, volume.bitmapClusters(), false, 0);
  CheckClusters(volume, volume.upcaseClusters(), false, 0);
  int directories = 0;
  Walk(volume, volume.Root(), 0, &directories);
  return 0;
}
