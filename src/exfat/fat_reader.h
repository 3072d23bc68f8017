// The exFAT FAT, read through a small cache of FAT blocks: all 32 bits of
// an entry count, and entries are read only for the clusters of a chain.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "exfat/boot_region.h"
#include "fatview/byte_source.h"

namespace fatextents::exfat {

class FatReader {
 public:
  // Reads the FAT in use (ActiveFat) of the volume of boot from source
  // (which must outlive its use); forgets the kept blocks.
  void Reset(fatview::ByteSource* source, const BootRegion& boot);

  // The entry of a heap cluster (2 .. MaxCluster). False when the cluster
  // is not one of the heap's or its FAT block cannot be read.
  bool Entry(std::uint32_t cluster, std::uint32_t* value);

  // Blocks read from the source since Reset.
  std::uint64_t blocksRead() const { return blocksRead_; }

  // A FAT block: one page.
  static constexpr std::uint32_t kBlockBytes = 4096;
  // Blocks kept, direct-mapped by block number.
  static constexpr std::uint32_t kKeptBlocks = 64;

 private:
  fatview::ByteSource* source_ = nullptr;
  std::uint64_t fatByteOffset_ = 0;
  std::uint64_t fatBytes_ = 0;
  std::uint32_t clusterCount_ = 0;
  // Each slot's block, allocated when first used: a small volume's FAT
  // takes a slot or two.
  std::array<std::vector<std::uint8_t>, kKeptBlocks> blocks_;
  static constexpr std::uint64_t kNoBlock = UINT64_MAX;
  std::array<std::uint64_t, kKeptBlocks> tags_{};
  std::uint64_t blocksRead_ = 0;
};

}  // namespace fatextents::exfat
