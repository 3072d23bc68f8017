// The runs that the library's extent request returns for a chain, found
// over the FAT view instead, a run at a time: `runs` asks the library for
// a file of a bounded number of runs, and streams those of a longer one
// from here, so that a file of millions of runs costs a block of them.
#pragma once

#include <cstdint>
#include <functional>

#include "fatview/byte_source.h"
#include "fatview/volume.h"
#include "model/run_blocks.h"

namespace fatextents::tool {

// How a walk of a chain as the library walks it ended.
enum class ExtentWalkEnd {
  kWhole,    // at the chain's end, every run given
  kStopped,  // the caller stopped it
  kTooLong,  // more clusters than the volume has: a circle, which the library refuses
  kUnread,   // a FAT entry could not be read
};

// Walks the chain from first as the library does: a run goes on while a
// cluster's entry is the cluster after it, up to the last cluster the
// library's FAT copy can hold; the chain ends at the first entry that is no
// cluster number of the volume. onRun(start, count) is called for each run
// in order and returns false to stop the walk. source (null for none): the
// view's volume, from which a walk along the FAT reads it in larger pieces.
ExtentWalkEnd WalkExtents(fatview::Volume& view, fatview::ByteSource* source, std::uint32_t first,
                          const std::function<bool(std::uint32_t, std::uint32_t)>& onRun);

// The runs of a chain that WalkExtents gave whole, given again a block at a
// time, runs that start on cluster 0 (an empty file's) left out, as `runs`
// leaves them out of the library's list. view and source must outlive this
// object.
class ExtentRuns final : public RunBlocks {
 public:
  ExtentRuns(fatview::Volume& view, fatview::ByteSource* source, std::uint32_t first,
             std::uint64_t runs, std::uint64_t clusters)
      : view_(view), source_(source), first_(first), runs_(runs), clusters_(clusters) {}

  std::uint64_t RunCount() const override { return runs_; }
  std::uint64_t ClusterCount() const override { return clusters_; }
  void ForEachBlock(const Each& each) const override;

 private:
  fatview::Volume& view_;
  fatview::ByteSource* source_;
  std::uint32_t first_;
  std::uint64_t runs_;
  std::uint64_t clusters_;
};

}  // namespace fatextents::tool
