// What the exFAT reader finds wrong on a volume, as a set of kinds that a
// file entry, a stream's clusters, a directory or the volume carries; the
// reader decides what is wrong, its caller how to report it.
#pragma once

#include <cstdint>

namespace fatextents::exfat {

enum class Problem : std::uint8_t {
  // The boot region.
  kMainBootRegionDamaged,  // the backup region was used
  // Root entries and the tables they point at.
  kBitmapMissing,
  kBitmapCountMismatch,    // not NumberOfFats allocation bitmaps
  kBitmapShorterThanHeap,  // fewer than ClusterCount bits: the rest read as free
  kPercentInUseWrong,      // PercentInUse is not 100 * allocated / ClusterCount
  kUpcaseMissing,          // names compare through the mandatory ASCII mappings only
  kUpcaseDoubled,
  kUpcaseBadChecksum,
  kUpcaseBadSize,
  kLabelDoubled,
  kLabelBadLength,
  // Entry sets.
  kSecondaryCountOutOfRange,  // a File entry's SecondaryCount outside 2..18
  kSetCutShort,               // fewer secondaries than SecondaryCount says
  kBadSetChecksum,
  kNoStreamExtension,         // the first secondary is not a Stream Extension
  kUnknownCriticalSecondary,  // the set is not to be read
  kBadNameLength,             // NameLength 0
  kNameLongerThanEntries,     // fewer File Name entries than NameLength needs
  kForbiddenNameUnit,
  kBadNameHash,
  kValidDataLengthPastDataLength,
  kFirstClusterOutOfRange,
  kNoClustersForData,  // FirstCluster 0 with a DataLength
  kBadDirectorySize,   // not a multiple of the cluster, past 256 MiB, or ValidDataLength differs
  // Directories.
  kInvalidEntry,            // EntryType 0x80
  kOrphanSecondary,         // a secondary entry outside a set
  kUnknownCriticalPrimary,  // skipped with its secondaries
  kRootEntryOutsideRoot,    // a bitmap, up-case or label entry in a subdirectory
  kDirectoryTooLarge,       // the listing stopped at 256 MiB
  kNoEndOfDirectory,        // the directory's clusters ended without an end entry (not damage)
  // Cluster chains.
  kChainBadCluster,      // the FAT marks a cluster of the chain bad
  kChainOutOfRange,      // a FAT entry that is neither a cluster, the end nor the bad mark
  kChainLoop,            // the chain comes back to itself or outgrows the volume
  kChainReadFailed,      // a FAT sector could not be read
  kChainLengthMismatch,  // not ceil(DataLength / cluster bytes) clusters
  kRunPastLastCluster,   // a NoFatChain stream runs past the heap's last cluster
  kCount
};

const char* ProblemText(Problem problem);

// A set of problems.
class Problems {
 public:
  void Add(Problem problem) { bits_ |= Bit(problem); }
  void Add(const Problems& other) { bits_ |= other.bits_; }
  bool Has(Problem problem) const { return (bits_ & Bit(problem)) != 0; }
  bool empty() const { return bits_ == 0; }
  std::uint64_t bits() const { return bits_; }
  bool operator==(const Problems&) const = default;

 private:
  static std::uint64_t Bit(Problem problem) {
    return std::uint64_t{1} << static_cast<unsigned>(problem);
  }
  std::uint64_t bits_ = 0;
};

static_assert(static_cast<unsigned>(Problem::kCount) <= 64);

}  // namespace fatextents::exfat
