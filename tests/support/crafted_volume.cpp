// Small FAT16 and FAT32 volumes built byte by byte.
#include "support/crafted_volume.h"

#include <cstring>
#include <stdexcept>

namespace fatextents::testing {

void StoreLe16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

void StoreLe32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

namespace {

CraftedVolume Layout(const CraftedGeometry& g, bool fat32) {
  CraftedVolume v;
  v.isFat32 = fat32;
  v.geometry = g;
  const std::uint32_t bps = g.bytesPerSector;
  const std::uint32_t reserved = g.reservedSectors != 0 ? g.reservedSectors : (fat32 ? 32u : 1u);
  v.geometry.reservedSectors = static_cast<std::uint16_t>(reserved);
  const std::uint32_t entryBytes = fat32 ? 4 : 2;
  // The FAT type is the count of clusters: a volume of fewer than the type
  // has is counted as the fewest it may have, its image holding only the
  // clusters asked for.
  const std::uint32_t fewest = fat32 ? kFewestFat32Clusters : kFewestFat16Clusters;
  v.bpbClusters = g.clusters < fewest ? fewest : g.clusters;
  v.sectorsPerFat = ((v.bpbClusters + 2) * entryBytes + bps - 1) / bps;
  v.fatStartSector = reserved;
  v.rootDirSector = reserved + g.numFats * v.sectorsPerFat;
  v.rootSectors = fat32 ? 0 : (g.rootEntries * 32u + bps - 1) / bps;
  v.firstDataSector = v.rootDirSector + v.rootSectors;
  const std::uint32_t totalSectors = v.firstDataSector + v.bpbClusters * g.sectorsPerCluster;
  const std::uint32_t held = g.clustersHeld < g.clusters ? g.clustersHeld : g.clusters;
  v.bytes.assign(
      (static_cast<std::size_t>(v.firstDataSector) + std::size_t{held} * g.sectorsPerCluster) * bps,
      0);

  std::uint8_t* bs = v.bytes.data();
  bs[0] = 0xEB;
  bs[1] = 0x3C;
  bs[2] = 0x90;
  std::memcpy(bs + 3, "CRAFTED ", 8);
  StoreLe16(bs + 11, g.bytesPerSector);
  bs[13] = g.sectorsPerCluster;
  StoreLe16(bs + 14, static_cast<std::uint16_t>(reserved));
  bs[16] = g.numFats;
  StoreLe16(bs + 17, fat32 ? 0 : g.rootEntries);
  if (!fat32 && totalSectors < 0x10000) {
    StoreLe16(bs + 19, static_cast<std::uint16_t>(totalSectors));
  } else {
    StoreLe32(bs + 32, totalSectors);
  }
  bs[21] = 0xF8;
  if (fat32) {
    StoreLe32(bs + 36, v.sectorsPerFat);
    StoreLe32(bs + 44, g.rootCluster);
    std::memcpy(bs + 82, "FAT32   ", 8);
  } else {
    StoreLe16(bs + 22, static_cast<std::uint16_t>(v.sectorsPerFat));
    std::memcpy(bs + 54, "FAT16   ", 8);
  }
  bs[510] = 0x55;
  bs[511] = 0xAA;
  v.SetFat(0, fat32 ? 0x0FFFFFF8 : 0xFFF8);
  v.SetFat(1, fat32 ? 0x0FFFFFFF : 0xFFFF);
  if (fat32) {
    v.SetFat(g.rootCluster, kEndOfChain);
  }
  return v;
}

}  // namespace

CraftedVolume CraftedVolume::Fat16(const CraftedGeometry& geometry) {
  return Layout(geometry, false);
}

CraftedVolume CraftedVolume::Fat32(const CraftedGeometry& geometry) {
  return Layout(geometry, true);
}

void CraftedVolume::SetFat(std::uint32_t cluster, std::uint32_t value) {
  const std::uint32_t bps = geometry.bytesPerSector;
  for (std::uint32_t copy = 0; copy < geometry.numFats; ++copy) {
    std::uint8_t* fat =
        bytes.data() + static_cast<std::size_t>(fatStartSector + copy * sectorsPerFat) * bps;
    if (isFat32) {
      StoreLe32(fat + static_cast<std::size_t>(cluster) * 4, value);
    } else {
      StoreLe16(fat + static_cast<std::size_t>(cluster) * 2, static_cast<std::uint16_t>(value));
    }
  }
}

std::uint32_t CraftedVolume::Fat(std::uint32_t cluster) const {
  const std::uint8_t* fat =
      bytes.data() + static_cast<std::size_t>(fatStartSector) * geometry.bytesPerSector;
  if (isFat32) {
    const std::uint8_t* p = fat + static_cast<std::size_t>(cluster) * 4;
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
  }
  const std::uint8_t* p = fat + static_cast<std::size_t>(cluster) * 2;
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

void CraftedVolume::Chain(const std::vector<std::uint32_t>& clusters, std::uint32_t end) {
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : end);
  }
}

void CraftedVolume::Chain(std::initializer_list<std::uint32_t> clusters, std::uint32_t end) {
  Chain(std::vector<std::uint32_t>(clusters), end);
}

std::uint32_t CraftedVolume::ClusterBytes() const {
  return static_cast<std::uint32_t>(geometry.bytesPerSector) * geometry.sectorsPerCluster;
}

std::uint64_t CraftedVolume::ClusterOffset(std::uint32_t cluster) const {
  return (static_cast<std::uint64_t>(firstDataSector) +
          static_cast<std::uint64_t>(cluster - 2) * geometry.sectorsPerCluster) *
         geometry.bytesPerSector;
}

std::uint8_t* CraftedVolume::Cluster(std::uint32_t cluster) {
  const std::uint64_t offset = ClusterOffset(cluster);
  if (cluster < 2 || offset + ClusterBytes() > bytes.size()) {
    throw std::out_of_range("cluster outside the crafted volume");
  }
  return bytes.data() + offset;
}

std::uint8_t* CraftedVolume::EntrySlot(std::uint32_t dirClusterOrRoot, std::size_t index) {
  if (dirClusterOrRoot == kRoot && !isFat32) {
    if (index >= geometry.rootEntries) {
      throw std::out_of_range("root slot outside the root directory");
    }
    return bytes.data() + static_cast<std::size_t>(rootDirSector) * geometry.bytesPerSector +
           index * 32;
  }
  const std::uint32_t cluster = dirClusterOrRoot == kRoot ? geometry.rootCluster : dirClusterOrRoot;
  if (index >= ClusterBytes() / 32) {
    throw std::out_of_range("slot outside the cluster");
  }
  return Cluster(cluster) + index * 32;
}

std::vector<std::uint8_t> MakeDirEntry(const char* name11, std::uint8_t attributes,
                                       std::uint32_t firstCluster, std::uint32_t size) {
  std::vector<std::uint8_t> entry(32, 0);
  std::memcpy(entry.data(), name11, 11);
  entry[11] = attributes;
  StoreLe16(entry.data() + 20, static_cast<std::uint16_t>(firstCluster >> 16));
  StoreLe16(entry.data() + 26, static_cast<std::uint16_t>(firstCluster));
  StoreLe32(entry.data() + 28, size);
  return entry;
}

std::size_t CraftedVolume::AddEntry(std::uint32_t dirCluster, const char* name11,
                                    std::uint8_t attributes, std::uint32_t firstCluster,
                                    std::uint32_t size) {
  const std::vector<std::uint8_t> entry = MakeDirEntry(name11, attributes, firstCluster, size);
  // Search the directory's chain (or the FAT16 root region) for a free slot.
  std::uint32_t cluster = dirCluster == kRoot && isFat32 ? geometry.rootCluster : dirCluster;
  for (int guard = 0; guard < 1 << 20; ++guard) {
    const std::size_t slots =
        (dirCluster == kRoot && !isFat32) ? geometry.rootEntries : ClusterBytes() / 32;
    for (std::size_t i = 0; i < slots; ++i) {
      std::uint8_t* slot = EntrySlot(dirCluster == kRoot && !isFat32 ? kRoot : cluster, i);
      if (slot[0] == 0) {
        std::memcpy(slot, entry.data(), 32);
        return static_cast<std::size_t>(slot - bytes.data());
      }
    }
    if (dirCluster == kRoot && !isFat32) {
      break;
    }
    const std::uint32_t next = Fat(cluster) & 0x0FFFFFFF;
    if (next < 2 || next >= geometry.clusters + 2) {
      break;
    }
    cluster = next;
  }
  throw std::out_of_range("directory full");
}

}  // namespace fatextents::testing
