// The runs of free clusters and of clusters marked bad, in cluster order,
// found in a FAT that comes in pieces (walk/fat_slices.h), for `free`: the
// ends of both kinds of run from src/fatruns, merged in cluster order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "fatruns/run_edges.h"
#include "model/volume_model.h"

namespace fatextents::tool {

enum class RunKind { kFree, kBad };

// How the entries handed to a FreeRunFinder are held: as the FAT stores them
// (FAT16's 2-byte entries, FAT32's 4-byte ones with their top four bits left
// out), or as 4-byte little-endian words of which every bit counts (a FAT12
// slice decoded, the exFAT model's entries).
enum class EntryForm { kStored, kWords };

class FreeRunFinder {
 public:
  // found(kind, run) is called for each run once it ends, in cluster order.
  using Found = std::function<void(RunKind kind, const ClusterRun& run)>;
  FreeRunFinder(int fatBits, EntryForm form, Found found);

  // Takes the entries of clusters first .. first + count - 1, from entries
  // on, in the finder's form. Pieces come in cluster order, without gaps.
  void Take(const std::uint8_t* entries, std::uint32_t first, std::size_t count);
  // The same for entries held as the machine's words (EntryForm::kWords).
  void TakeWords(const std::uint32_t* entries, std::uint32_t first, std::size_t count);
  // Ends the runs under way.
  void Finish();

 private:
  // Entries whose ends are found before the runs among them are handed on:
  // the ends' room stays small.
  static constexpr std::size_t kEntriesAtOnce = std::size_t{1} << 14;

  // The runs whose both ends are known handed on, the one under way kept.
  void HandOn();

  RunEdgeScan free_;  // of the free entries; the bad ones' found beside them
  std::uint32_t badMark_;
  Found found_;
  std::vector<std::uint32_t> freeEdges_;
  std::vector<std::uint32_t> badEdges_;
  std::size_t freeCount_ = 0;
  std::size_t badCount_ = 0;
  std::uint32_t next_ = 0;  // the cluster after the last one taken
};

}  // namespace fatextents::tool
