// Fuzz target: the boot sector and the geometry worked out from it, alone.
// The bytes are the start of a volume in memory; InitializeVolData reads its
// boot sector twice, as two openings in a row do (the second read uses the
// sector size that the first found), and the Linux short-path service's view
// opens the same bytes.
//
// Properties checked: an accepted boot sector gives a geometry that the rest
// of the library can use without dividing by zero or leaving the FAT copy
// (every valid cluster's entry lies inside the FAT, the FAT is below 4 GiB),
// no boot-sector read is longer than the record's buffer, and a refused one
// leaves the geometry as it was.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/vol_data.h"
#include "fatview/byte_source.h"
#include "fatview/volume.h"
#include "fuzz_check.h"
#include "support/memory_platform.h"
#include "volume/boot_sector.h"

namespace {

using fatextents::VolData;

struct Geometry {
  std::int64_t bytesPerSector;
  std::int64_t sectorsPerCluster;
  std::uint32_t sectorsPerFat;
  std::uint32_t reservedSectors;
  std::uint32_t firstClusterSector;
  std::uint32_t clusterLimit;
  std::int32_t isFat32;
  std::uint32_t totalSectors;
  std::uint32_t rootCluster;
  std::uint32_t rootDirSector;
  std::uint16_t rootEntryCount;
  bool operator==(const Geometry&) const = default;
};

Geometry Snapshot() {
  return Geometry{VolData.BytesPerSector,  VolData.SectorsPerCluster,  VolData.SectorsPerFAT,
                  VolData.ReservedSectors, VolData.FirstClusterSector, VolData.ClusterLimit,
                  VolData.IsFAT32,         VolData.TotalSectors,       VolData.RootCluster,
                  VolData.RootDirSector,   VolData.RootEntryCount};
}

void CheckInitializeVolData(const fatextents::testing::MemoryPlatform& platform) {
  Geometry before = Snapshot();
  const std::size_t readsBefore = platform.reads.size();
  const int result = fatextents::InitializeVolData();
  FUZZ_CHECK(platform.reads.size() == readsBefore + 1);
  FUZZ_CHECK(platform.reads.back().offset == 0);
  FUZZ_CHECK(platform.reads.back().count <= fatextents::kBootSectorBytes);
  if (result == 0) {
    // The first read of the process sets the sector size to 512, whatever
    // the boot sector holds; nothing else changes.
    if (before.bytesPerSector == 0) {
      before.bytesPerSector = 512;
    }
    FUZZ_CHECK(Snapshot() == before);
    return;
  }
  FUZZ_CHECK(result == 1);
  const std::int64_t bps = VolData.BytesPerSector;
  FUZZ_CHECK(bps == 512 || bps == 1024 || bps == 2048 || bps == 4096);
  FUZZ_CHECK(VolData.SectorsPerCluster >= 1 && VolData.SectorsPerCluster <= 255);
  FUZZ_CHECK(VolData.IsFAT32 == 0 || VolData.IsFAT32 == 1);
  const std::uint64_t fatBytes = static_cast<std::uint64_t>(bps) * VolData.SectorsPerFAT;
  FUZZ_CHECK(fatBytes <= 0xFFFFFFFFu);
  const std::uint64_t width = VolData.IsFAT32 != 0 ? 4 : 2;
  FUZZ_CHECK(static_cast<std::uint64_t>(VolData.ClusterLimit) * width <= fatBytes);
}

void CheckView(const std::vector<std::uint8_t>& image) {
  fatextents::fatview::MemoryByteSource source(image.data(), image.size());
  fatextents::fatview::Volume volume;
  std::string error;
  if (!volume.Open(source, &error)) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  const fatextents::fatview::Geometry& g = volume.geometry();
  FUZZ_CHECK(g.bytesPerSector >= 512 && g.bytesPerSector <= 4096);
  FUZZ_CHECK((g.bytesPerSector & (g.bytesPerSector - 1)) == 0);
  FUZZ_CHECK(g.sectorsPerCluster >= 1 && g.ClusterBytes() <= 64u * 1024u);
  FUZZ_CHECK(g.clusterCount >= 1);
  FUZZ_CHECK(g.firstDataSector < g.totalSectors);
  FUZZ_CHECK(static_cast<std::uint64_t>(g.clusterCount) * g.sectorsPerCluster <=
             g.totalSectors - g.firstDataSector);
  if (g.type == fatextents::fatview::FatType::kFat32) {
    FUZZ_CHECK(g.IsValidCluster(g.rootCluster));
  }
  std::uint32_t next = 0;
  volume.NextCluster(g.clusterCount + 1, &next);  // the last cluster's entry
  volume.NextCluster(0xFFFFFFFFu, &next);         // far past the FAT: refused, not read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image(data, data + size);
  {
    fatextents::testing::MemoryPlatform platform;
    platform.SetImage('C', image);
    VolData.hVolume = platform.Ops().OpenVolume("\\\\.\\C:");
    FUZZ_CHECK(VolData.hVolume != fatextents::kInvalidHandle);
    CheckInitializeVolData(platform);
    CheckInitializeVolData(platform);
    FUZZ_CHECK(platform.Image('C') == image);
  }
  CheckView(image);
  return 0;
}
