// The runs of a file that are too many to hold at once: given a block at a
// time, walked again from the chain each time they are asked for, so that
// a file of millions of runs costs one block of memory in any output.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "model/volume_model.h"

namespace fatextents::tool {

class RunBlocks {
 public:
  using Each = std::function<void(std::span<const ClusterRun>)>;

  virtual ~RunBlocks() = default;

  // The runs (the file's fragments) and the clusters they hold.
  virtual std::uint64_t RunCount() const = 0;
  virtual std::uint64_t ClusterCount() const = 0;

  // Calls each with every run in file order, a block at a time, and after
  // each block afterBlock (when set): the output written so far may go out
  // there, so that it too is held a block at a time. May be called again,
  // and gives the same runs.
  virtual void ForEachBlock(const Each& each) const = 0;

  std::function<void()> afterBlock;

 protected:
  // The runs a block holds.
  static constexpr std::size_t kBlockRuns = 4096;

  void Deliver(const Each& each, std::span<const ClusterRun> block) const {
    each(block);
    if (afterBlock) {
      afterBlock();
    }
  }
};

}  // namespace fatextents::tool
