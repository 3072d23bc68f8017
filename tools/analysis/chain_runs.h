// The runs of a chain that ChainRunner walked without keeping them (a file
// of more runs than a batch holds), given again a block at a time from the
// in-memory FAT: the same clusters in the same order, so the same runs.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/chain_runner.h"
#include "model/cluster_array.h"
#include "model/run_blocks.h"

namespace fatextents::tool {

class ChainRuns final : public RunBlocks {
 public:
  // The runs of the chain from first as ChainRunner walked it: its first
  // clusters (ChainStop::clusters), which make runs runs. fat must outlive
  // this object.
  ChainRuns(const ClusterArray<std::uint32_t>& fat, std::uint32_t first, std::uint32_t clusters,
            std::uint32_t runs)
      : fat_(fat), first_(first), clusters_(clusters), runs_(runs) {}

  std::uint64_t RunCount() const override { return runs_; }
  std::uint64_t ClusterCount() const override { return clusters_; }

  void ForEachBlock(const Each& each) const override {
    // The walk's clusters were the chain's first clusters_, each entry
    // leading to the next: the same steps, a run ending where a cluster is
    // not the one after the last.
    std::array<ClusterRun, kBlockRuns> block;
    std::size_t filled = 0;
    ClusterRun run;
    std::uint32_t cluster = first_;
    for (std::uint32_t k = 0; k < clusters_; ++k, cluster = fat_[cluster]) {
      if (run.count != 0 && run.start + run.count == cluster) {
        ++run.count;
        continue;
      }
      if (run.count != 0) {
        block[filled++] = run;
        if (filled == block.size()) {
          Deliver(each, block);
          filled = 0;
        }
      }
      run = ClusterRun{cluster, 1};
    }
    if (run.count != 0) {
      block[filled++] = run;
    }
    if (filled != 0) {
      Deliver(each, std::span<const ClusterRun>(block.data(), filled));
    }
  }

 private:
  const ClusterArray<std::uint32_t>& fat_;
  std::uint32_t first_;
  std::uint32_t clusters_;
  std::uint32_t runs_;
};

}  // namespace fatextents::tool
