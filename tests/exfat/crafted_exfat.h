// Small exFAT volumes built byte by byte, for damaged and hostile cases: a
// 1 MiB volume of 512-byte sectors and clusters (the smallest the format
// allows), FAT at sector 24, heap at sector 40, 2,008 clusters; the bitmap
// in cluster 2, a compressed up-case table (a-z only) in cluster 3, the
// root in cluster 4. Its checksums are worked out here, apart from the
// reader's.
//
//   CraftedExfat v;
//   v.Chain({5, 6, 9});
//   std::size_t slot = v.AddFile({.name = u"a.txt", .firstCluster = 5, .dataLength = 1500});
//   v.Seal();                     // boot checksum, backup region
//   MemoryByteSource source(v.bytes.data(), v.bytes.size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fatextents::exfat::testing {

struct CraftedFile {
  std::u16string name;
  std::uint16_t attributes = 0x20;
  std::uint32_t firstCluster = 0;
  std::uint64_t dataLength = 0;
  std::uint64_t validDataLength = UINT64_MAX;  // UINT64_MAX: dataLength
  bool noFatChain = false;
};

class CraftedExfat {
 public:
  static constexpr std::uint32_t kSectorBytes = 512;
  static constexpr std::uint32_t kClusterBytes = 512;
  static constexpr std::uint32_t kVolumeSectors = 2048;
  static constexpr std::uint32_t kFatOffset = 24;
  static constexpr std::uint32_t kFatLength = 16;
  static constexpr std::uint32_t kHeapOffset = 40;
  static constexpr std::uint32_t kClusterCount = 2008;
  static constexpr std::uint32_t kBitmapCluster = 2;
  static constexpr std::uint32_t kUpcaseCluster = 3;
  static constexpr std::uint32_t kRootCluster = 4;

  CraftedExfat();

  std::vector<std::uint8_t> bytes;

  std::uint8_t* Sector(std::uint32_t sector) { return bytes.data() + sector * kSectorBytes; }
  std::uint8_t* Cluster(std::uint32_t cluster) {
    return Sector(kHeapOffset + (cluster - 2) * (kClusterBytes / kSectorBytes));
  }
  void SetFat(std::uint32_t cluster, std::uint32_t value);
  // Links the clusters in order, the last one to the end mark, and marks
  // them allocated.
  void Chain(std::initializer_list<std::uint32_t> clusters);
  void Allocate(std::uint32_t cluster);

  // Root entry slots, 16 to the root's one cluster; slot 0 holds the bitmap
  // entry, slot 1 the up-case table's.
  std::uint8_t* RootSlot(std::size_t slot);
  // Writes a File entry set at the next free root slot (after the sets
  // written so far) with its checksum and name hash; the slot of its File
  // entry.
  std::size_t AddFile(const CraftedFile& file);
  // The number of the next free root slot.
  std::size_t nextSlot() const { return nextSlot_; }
  // Works the set checksum of the set at slot out again after a change.
  void FixSetChecksum(std::size_t slot);

  // Writes the main boot region's checksum and copies it to the backup.
  void Seal();
  // The boot checksum over sectors 0-10 of the region at firstSector,
  // written into its sector 11.
  void WriteBootChecksum(std::uint32_t firstSector);

  // The set checksum and name hash (ASCII up-casing) of these bytes/units.
  static std::uint16_t SetChecksumOf(const std::uint8_t* set, std::size_t bytes);
  static std::uint16_t NameHashOf(const std::u16string& name);

 private:
  std::size_t nextSlot_ = 2;
};

}  // namespace fatextents::exfat::testing
