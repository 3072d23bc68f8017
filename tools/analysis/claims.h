// The two ways a chain walk records the clusters it claims: the owner of
// each cluster, or a bit each. The walk is written once over either
// (chain_walk.h); both are inline, as every step of every chain asks them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace fatextents::tool {

// Consecutive clusters that a chain walk takes a block at a time.
constexpr std::uint32_t kRunBlock = 8;

// Who has claimed each cluster, kept as the node (index + 1) that reached it
// first: what the map needs, and what names both files of a cross-link.
class OwnerClaims {
 public:
  explicit OwnerClaims(std::uint32_t* owners) : owners_(owners) {}
  std::uint32_t Owner(std::uint32_t c) const { return owners_[c]; }
  void Claim(std::uint32_t c, std::uint32_t tag) { owners_[c] = tag; }
  bool BlockFree(std::uint32_t c) const {
    std::uint32_t taken = 0;
    for (std::uint32_t i = 0; i < kRunBlock; ++i) {
      taken |= owners_[c + i];
    }
    return taken == 0;
  }
  void ClaimBlock(std::uint32_t c, std::uint32_t tag) { std::fill_n(owners_ + c, kRunBlock, tag); }
  void Prefetch(std::uint32_t c) const { __builtin_prefetch(owners_ + c, 1); }

 private:
  std::uint32_t* owners_;
};

// Whether each cluster is claimed, a bit each: a 32nd of the owner array,
// which stays in the cache. It cannot say by whom, so a walk that meets a
// claimed cluster (a circle or a cross-link) gives up, and the volume is
// walked again with OwnerClaims.
class BitClaims {
 public:
  explicit BitClaims(std::uint64_t* bits) : bits_(bits) {}
  std::uint32_t Owner(std::uint32_t c) const {
    return static_cast<std::uint32_t>((bits_[c >> 6] >> (c & 63)) & 1u);
  }
  void Claim(std::uint32_t c, std::uint32_t /*tag*/) {
    bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  bool BlockFree(std::uint32_t c) const { return (Window(c) & kBlockMask) == 0; }
  void ClaimBlock(std::uint32_t c, std::uint32_t /*tag*/) {
    const std::uint32_t shift = c & 63;
    bits_[c >> 6] |= kBlockMask << shift;
    if (shift > 64 - kRunBlock) {
      bits_[(c >> 6) + 1] |= kBlockMask >> (64 - shift);
    }
  }
  void Prefetch(std::uint32_t c) const { __builtin_prefetch(bits_ + (c >> 6), 1); }
  // Claims clusters from .. to (from <= to), a word at a time, by any number
  // of threads at once: of two that claim one cluster, one finds it claimed.
  // False when one of them was claimed already (the others are claimed all
  // the same: a walk with bits gives up at the first such cluster).
  bool ClaimRange(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t first = from >> 6;
    const std::uint32_t last = to >> 6;
    std::uint64_t taken = 0;
    for (std::uint32_t w = first; w <= last; ++w) {
      std::uint64_t mask = ~std::uint64_t{0};
      if (w == first) {
        mask &= ~std::uint64_t{0} << (from & 63);
      }
      if (w == last) {
        mask &= ~std::uint64_t{0} >> (63 - (to & 63));
      }
      taken |=
          std::atomic_ref<std::uint64_t>(bits_[w]).fetch_or(mask, std::memory_order_relaxed) & mask;
    }
    return taken == 0;
  }

 private:
  static constexpr std::uint64_t kBlockMask = (std::uint64_t{1} << kRunBlock) - 1;
  // The bits of clusters c, c + 1, ... from bit 0 on, at least kRunBlock of
  // them. The array has a word beyond the last cluster's, so the next word
  // can always be read.
  std::uint64_t Window(std::uint32_t c) const {
    const std::uint32_t shift = c & 63;
    std::uint64_t bits = bits_[c >> 6] >> shift;
    if (shift > 64 - kRunBlock) {
      bits |= bits_[(c >> 6) + 1] << (64 - shift);
    }
    return bits;
  }
  std::uint64_t* bits_;
};

}  // namespace fatextents::tool
