// The runs of free clusters and of clusters marked bad, in cluster order,
// found in a FAT that comes in pieces (walk/fat_slices.h), for `free`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "model/volume_model.h"

namespace fatextents::tool {

enum class RunKind { kFree, kBad };

class FreeRunFinder {
 public:
  // found(kind, run) is called for each run once it ends, in cluster order.
  // With asStored (FAT32), the entries are the FAT's words as read, their
  // top four bits still in them, which the finder leaves out as it goes:
  // no pass of its own to decode them (ScanFat's decode = false).
  using Found = std::function<void(RunKind kind, const ClusterRun& run)>;
  FreeRunFinder(int fatBits, Found found, bool asStored = false);

  // Takes the entries of clusters first .. first + count - 1 (entries[i] is
  // that of cluster first + i). Pieces come in cluster order, without gaps.
  void Take(const std::uint32_t* entries, std::uint32_t first, std::size_t count);
  // Ends the runs under way.
  void Finish();

 private:
  // Entries looked at together: a block all of one state is taken whole.
  static constexpr std::uint32_t kMixedBlock = 16;

  void Close();
  void TakeOne(std::uint32_t cluster, std::uint32_t value);
  // A block of kMixedBlock entries of more than one state, from cluster on.
  void TakeMixed(const std::uint32_t* block, std::uint32_t cluster);

  std::uint32_t badMark_;
  std::uint32_t mask_;  // of the bits an entry holds
  Found found_;
  RunKind kind_ = RunKind::kFree;
  ClusterRun run_;  // the run under way, of kind_; count 0 for none
};

}  // namespace fatextents::tool
