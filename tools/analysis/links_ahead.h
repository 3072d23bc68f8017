// The block test of a chain walk: whether the next clusters of a FAT each
// point to the one after, so that a walk takes them as one step. The
// report's walk takes blocks of its claims (claims.h), `files`' walk a word
// of its bits (chain_runner.cpp).
#pragma once

#include <cstdint>

namespace fatextents::tool {

// True when clusters c .. c + kClusters - 1 each point to the next cluster.
// Written without early exits, so that it compiles to a few vector compares.
template <std::uint32_t kClusters>
inline bool LinksAhead(const std::uint32_t* fat, std::uint32_t c) {
  const std::uint32_t* next = fat + c;
  std::uint32_t differs = 0;
  for (std::uint32_t i = 0; i < kClusters; ++i) {
    differs |= next[i] ^ (c + i + 1);
  }
  return differs == 0;
}

}  // namespace fatextents::tool
