// The bitmap's bytes, cut to the heap.
#include "exfat/allocation_bitmap.h"

#include <bit>
#include <utility>

namespace fatextents::exfat {

void AllocationBitmap::Assign(std::vector<std::uint8_t> bytes, std::uint32_t clusterCount) {
  bytes_ = std::move(bytes);
  const std::uint64_t bits = std::uint64_t{bytes_.size()} * 8;
  covered_ = bits < clusterCount ? static_cast<std::uint32_t>(bits) : clusterCount;
  bytes_.resize((std::uint64_t{covered_} + 7) / 8);
  if (covered_ % 8 != 0) {
    // Bits past the heap's last cluster count for no cluster.
    bytes_.back() &= static_cast<std::uint8_t>((1u << (covered_ % 8)) - 1);
  }
}

std::uint64_t AllocationBitmap::CountAllocated() const {
  std::uint64_t count = 0;
  for (const std::uint8_t byte : bytes_) {
    count += static_cast<std::uint64_t>(std::popcount(byte));
  }
  return count;
}

}  // namespace fatextents::exfat
