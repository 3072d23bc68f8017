// The bitmap's bytes, cut to the heap.
#include "exfat/allocation_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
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

std::uint64_t AllocationBitmap::Bits64NearEnd(std::uint32_t first) const {
  // Past the bitmap's last byte the bytes read as zeros (its bits past the
  // heap are clear).
  const std::uint64_t bit = std::uint64_t{first} - 2;
  const std::size_t byte = bit / 8;
  const unsigned shift = bit % 8;
  std::uint8_t window[9] = {};
  std::memcpy(window, bytes_.data() + byte, std::min<std::size_t>(9, bytes_.size() - byte));
  const std::uint64_t low = LoadLe64(window) >> shift;
  return shift == 0 ? low : low | (std::uint64_t{window[8]} << (64 - shift));
}

std::uint64_t AllocationBitmap::CountAllocated() const {
  // Eight bytes a count (a byte's count, without a popcount instruction in
  // the baseline, is a call).
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes_.size(); i += 8) {
    count += static_cast<std::uint64_t>(std::popcount(LoadLe64(bytes_.data() + i)));
  }
  for (; i < bytes_.size(); ++i) {
    count += static_cast<std::uint64_t>(std::popcount(bytes_[i]));
  }
  return count;
}

}  // namespace fatextents::exfat
