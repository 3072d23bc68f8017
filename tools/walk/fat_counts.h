// Free and bad clusters and the runs of free ones, counted in one pass over
// the FAT that may come in pieces: the walk counts each slice of the FAT as
// it reads it, while the slice is still in the cache, and the analysis counts
// a model that was built by hand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/volume_model.h"
#include "ondisk/fat_entry.h"

namespace fatextents::tool {

class FatCounter {
 public:
  explicit FatCounter(int fatBits) : badMark_(FatFormatOfBits(fatBits).badMark) {}

  // Counts the entries of clusters first .. first + count - 1 (entries[i] is
  // that of cluster first + i). Pieces come in cluster order, without gaps.
  void Take(const std::uint32_t* entries, std::uint32_t first, std::size_t count);
  // The counts so far, the free run at the end included.
  FatCounts Finish();

 private:
  void Close();
  void TakeOne(std::uint32_t cluster, std::uint32_t value);

  std::uint32_t badMark_;
  FatCounts counts_;
  ClusterRun run_;  // the free run under way; count 0 for none
};

// The counts of clusters 2 .. MaxCluster of a model's FAT.
FatCounts CountFat(const VolumeModel& model);

}  // namespace fatextents::tool
