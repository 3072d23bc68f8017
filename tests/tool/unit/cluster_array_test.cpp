// Zero pages: blocks of every size class (calloc, a mapping of their own, huge
// pages) come zeroed and writable to their last byte and go back the way
// they came; an array of chain figures sized from empty reads as chains of
// no cluster, though sizing it wrote nothing.
#include "model/cluster_array.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "analysis/analysis.h"

namespace fatextents::tool {
namespace {

TEST(ZeroPagesTest, EverySizeComesZeroedAndWritableToItsEnd) {
  for (const std::size_t n :
       {std::size_t{1}, kMappedBytes - 1, kMappedBytes, kMappedBytes + 1, std::size_t{1} << 20,
        kHugePageBytes - 1, kHugePageBytes, kHugePageBytes + 4097}) {
    auto* bytes = static_cast<unsigned char*>(TakeZeroPages(n));
    ASSERT_NE(bytes, nullptr) << n;
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < n; i += 512) {
      nonZero += bytes[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(nonZero, 0u) << n;
    EXPECT_EQ(bytes[n - 1], 0) << n;
    bytes[0] = 1;
    bytes[n - 1] = 1;
    ReleaseZeroPages(bytes, n);
  }
}

TEST(ZeroPagesTest, ChainFiguresSizedFromEmptyAreChainsOfNoCluster) {
  for (const std::size_t n : {std::size_t{3}, std::size_t{20000}, std::size_t{200000}}) {
    ClusterArray<ChainInfo> chains;
    chains.resize(n);
    std::size_t other = 0;
    for (const ChainInfo& c : chains) {
      other += c.clusters != 0 || c.fragments != 0 || c.end != ChainEnd::kNone ||
                       c.lastCluster != 0 || c.stopValue != 0
                   ? 1
                   : 0;
    }
    EXPECT_EQ(other, 0u) << n;
  }
}

}  // namespace
}  // namespace fatextents::tool
