// Small FAT16 and FAT32 volumes built byte by byte, for exact edge cases and
// corruption. The geometry is laid out like a formatter would: reserved
// sectors, the FATs, on FAT16 the root region, then the data clusters.
//
//   CraftedVolume volume = CraftedVolume::Fat16({.clusters = 100});
//   volume.Chain({5, 6, 9});                          // 5 -> 6 -> 9 -> end
//   volume.AddEntry(kRoot, "FOO     TXT", kAttrArchive, 5, 1500);
//   platform.SetImage('C', volume.bytes);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fatextents::testing {

inline constexpr std::uint32_t kRoot = 0;  // the root directory, as a "cluster"
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint32_t kEndOfChain = 0x0FFFFFFF;  // masked to 0xFFFF on FAT16

// The fewest data clusters of each type: the FAT type is decided by the count.
inline constexpr std::uint32_t kFewestFat16Clusters = 4085;
inline constexpr std::uint32_t kFewestFat32Clusters = 65525;

struct CraftedGeometry {
  // Data clusters the image holds: 2 .. clusters + 1. The BPB counts at
  // least the fewest its type may have (bpbClusters), so a small volume is
  // the first part of one of its type's size.
  std::uint32_t clusters = 100;
  std::uint16_t bytesPerSector = 512;
  std::uint8_t sectorsPerCluster = 1;
  std::uint16_t reservedSectors = 0;  // 0: 1 on FAT16, 32 on FAT32
  std::uint8_t numFats = 2;
  std::uint16_t rootEntries = 512;  // FAT16
  std::uint32_t rootCluster = 2;    // FAT32
  // Data clusters the image holds (from cluster 2 on); the image ends after
  // them while the BPB still counts every cluster: a cut image, or the first
  // part of a large volume whose files are never read.
  std::uint32_t clustersHeld = 0xFFFFFFFFu;
};

class CraftedVolume {
 public:
  static CraftedVolume Fat16(const CraftedGeometry& geometry);
  static CraftedVolume Fat32(const CraftedGeometry& geometry);

  // The entry of a cluster in every FAT copy (FAT16 keeps the low 16 bits).
  void SetFat(std::uint32_t cluster, std::uint32_t value);
  std::uint32_t Fat(std::uint32_t cluster) const;
  // Links clusters in this order and ends the chain with end.
  void Chain(std::initializer_list<std::uint32_t> clusters, std::uint32_t end = kEndOfChain);
  void Chain(const std::vector<std::uint32_t>& clusters, std::uint32_t end = kEndOfChain);

  // Writes a 32-byte entry into the first free slot of a directory: the root
  // (kRoot; on FAT32 the root chain) or the chain that starts at dirCluster.
  // name11 is the DIR_Name as stored, 11 bytes. Returns its byte offset.
  std::size_t AddEntry(std::uint32_t dirCluster, const char* name11, std::uint8_t attributes,
                       std::uint32_t firstCluster, std::uint32_t size = 0);
  // Writes a raw 32-byte entry at a slot index of one cluster (or the root).
  std::uint8_t* EntrySlot(std::uint32_t dirClusterOrRoot, std::size_t index);

  std::uint8_t* Cluster(std::uint32_t cluster);
  std::uint64_t ClusterOffset(std::uint32_t cluster) const;
  std::uint32_t ClusterBytes() const;
  std::uint8_t* BootSector() { return bytes.data(); }

  bool isFat32 = false;
  CraftedGeometry geometry;
  std::uint32_t bpbClusters = 0;  // as the BPB counts them
  std::uint32_t fatStartSector = 0;
  std::uint32_t sectorsPerFat = 0;
  std::uint32_t rootDirSector = 0;  // FAT16
  std::uint32_t rootSectors = 0;    // FAT16
  std::uint32_t firstDataSector = 0;
  std::vector<std::uint8_t> bytes;
};

void StoreLe16(std::uint8_t* p, std::uint16_t value);
void StoreLe32(std::uint8_t* p, std::uint32_t value);

// A 32-byte directory entry.
std::vector<std::uint8_t> MakeDirEntry(const char* name11, std::uint8_t attributes,
                                       std::uint32_t firstCluster, std::uint32_t size = 0);

}  // namespace fatextents::testing
