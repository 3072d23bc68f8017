// A bit per cluster in zero pages: sized without a write, and only the pages
// where a bit is set are ever touched. For marks that few clusters carry
// (the clusters of a cross-link), on a volume of millions of clusters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/cluster_array.h"

namespace fatextents::tool {

class ClusterBits {
 public:
  // n bits, all clear.
  void assign(std::size_t n) {
    words_.clear();
    words_.resize(n / 64 + 1);
    size_ = n;
  }
  std::size_t size() const { return size_; }
  bool operator[](std::size_t i) const { return ((words_[i >> 6] >> (i & 63)) & 1u) != 0; }
  void Set(std::size_t i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }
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
