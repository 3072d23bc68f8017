// The exFAT allocation bitmap: bit k (byte k/8, least significant bit
// first) says whether heap cluster k + 2 is allocated. The FAT has no free
// mark; this is the only record of allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ondisk/byte_order.h"

namespace fatextents::exfat {

class AllocationBitmap {
 public:
  // Takes the bitmap's bytes for a heap of clusterCount clusters; bytes
  // past the heap's last cluster are dropped, and a bitmap shorter than the
  // heap leaves the clusters it does not reach free.
  void Assign(std::vector<std::uint8_t> bytes, std::uint32_t clusterCount);

  bool IsAllocated(std::uint32_t cluster) const {
    if (cluster < 2 || cluster - 2 >= covered_) {
      return false;
    }
    const std::uint32_t bit = cluster - 2;
    return ((std::uint32_t{bytes_[bit / 8]} >> (bit % 8)) & 1u) != 0;
  }
  // The allocation of the 64 clusters from first (2 or more): bit j for
  // cluster first + j; clusters past the bitmap read free. Inline: the walk
  // asks for every stream.
  std::uint64_t Bits64(std::uint32_t first) const {
    const std::uint64_t bit = std::uint64_t{first} - 2;
    if (first < 2 || bit >= covered_) {
      return 0;
    }
    // Nine bytes hold 64 bits from any bit of the first.
    const std::size_t byte = bit / 8;
    if (bytes_.size() - byte < 9) {
      return Bits64NearEnd(first);
    }
    const unsigned shift = bit % 8;
    const std::uint64_t low = LoadLe64(bytes_.data() + byte) >> shift;
    return shift == 0 ? low : low | (std::uint64_t{bytes_[byte + 8]} << (64 - shift));
  }
  // The heap clusters the bitmap has a bit for.
  std::uint32_t coveredClusters() const { return covered_; }
  // The allocated clusters.
  std::uint64_t CountAllocated() const;

 private:
  // Bits64 of the last clusters, whose nine bytes would reach past the
  // bitmap's end.
  std::uint64_t Bits64NearEnd(std::uint32_t first) const;

  std::vector<std::uint8_t> bytes_;
  std::uint32_t covered_ = 0;
};

}  // namespace fatextents::exfat
