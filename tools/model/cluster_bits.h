// A bit per cluster in zero pages: sized without a write, and only the pages
// where a bit is set are ever touched. For marks that a walk sets on some
// clusters of a volume of millions (the clusters of a cross-link, those that
// directory chains claimed), each set once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model/cluster_array.h"

namespace fatextents::tool {

class ClusterBits {
 public:
  ClusterBits() = default;
  // n bits, all clear.
  explicit ClusterBits(std::size_t n) { assign(n); }
  void assign(std::size_t n) {
    words_.clear();
    words_.resize(n / 64 + 1);
    size_ = n;
  }
  std::size_t size() const { return size_; }
  bool operator[](std::size_t i) const { return ((words_[i >> 6] >> (i & 63)) & 1u) != 0; }
  // Bits 64 w to 64 w + 63, the first in bit 0.
  std::uint64_t Word(std::size_t w) const { return words_[w]; }
  void Set(std::size_t i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }
  // Sets bit i; false when it was set already.
  bool Claim(std::size_t i) {
    std::uint64_t& word = words_[i >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    const bool fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
  }
  // The same, by any number of threads at once.
  bool ClaimAtomically(std::size_t i) {
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    return (std::atomic_ref<std::uint64_t>(words_[i >> 6])
                .fetch_or(bit, std::memory_order_relaxed) &
            bit) == 0;
  }
  bool operator==(const ClusterBits& other) const {
    if (size_ != other.size_) {
      return false;
    }
    for (std::size_t w = 0; w < words_.size(); ++w) {
      if (words_[w] != other.words_[w]) {
        return false;
      }
    }
    return true;
  }

 private:
  ClusterArray<std::uint64_t> words_;  // bits past size_ stay clear
  std::size_t size_ = 0;
};

}  // namespace fatextents::tool
