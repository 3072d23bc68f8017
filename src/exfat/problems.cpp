// The texts of the exFAT reader's problems.
#include "exfat/problems.h"

namespace fatextents::exfat {

// Maps each problem kind to a fixed English text through one switch; the strings are literals, so
// callers may keep the pointer and must not free it.
const char* ProblemText(Problem problem) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new kind without a text.
  switch (problem) {
    // Added by Volume::Open when the boot region came from the backup.
    case Problem::kMainBootRegionDamaged:
      return "main boot region damaged, backup used";
    case Problem::kBitmapMissing:
      return "no allocation bitmap";
    // Covers too many bitmaps as well as too few.
    case Problem::kBitmapCountMismatch:
      return "allocation bitmaps do not match NumberOfFats";
    // Covers both a DataLength that is too small and a cluster chain that ends before the needed
    // bytes.
    case Problem::kBitmapShorterThanHeap:
      return "allocation bitmap shorter than the cluster heap";
    // Added only when the stored value matches neither the rounded-down nor the rounded-up
    // percentage.
    case Problem::kPercentInUseWrong:
      return "PercentInUse disagrees with the allocation bitmap";
    // Opening still succeeds, with just a-z mapped to A-Z.
    case Problem::kUpcaseMissing:
      return "no up-case table";
    // The first table listed is the one used.
    case Problem::kUpcaseDoubled:
      return "more than one up-case table";
    case Problem::kUpcaseBadChecksum:
      return "up-case table checksum wrong";
    // Shared by three cases in Volume::LoadUpcase: a length of 0 or above 131072 bytes, fewer
    // bytes read than DataLength, and a table that Load does not accept.
    case Problem::kUpcaseBadSize:
      return "up-case table of an impossible size";
    case Problem::kLabelDoubled:
      return "more than one volume label";
    case Problem::kLabelBadLength:
      return "volume label longer than 11 characters";
    case Problem::kSecondaryCountOutOfRange:
      return "file entry's SecondaryCount outside 2..18";
    case Problem::kSetCutShort:
      return "entry set shorter than its SecondaryCount";
    case Problem::kBadSetChecksum:
      return "entry set checksum wrong";
    case Problem::kNoStreamExtension:
      return "file entry without a stream extension";
    case Problem::kUnknownCriticalSecondary:
      return "unknown critical secondary entry";
    case Problem::kBadNameLength:
      return "name length 0";
    case Problem::kNameLongerThanEntries:
      return "name longer than its name entries";
    case Problem::kForbiddenNameUnit:
      return "forbidden character in name";
    case Problem::kBadNameHash:
      return "name hash wrong";
    case Problem::kValidDataLengthPastDataLength:
      return "valid data length past data length";
    case Problem::kFirstClusterOutOfRange:
      return "first cluster outside the cluster heap";
    case Problem::kNoClustersForData:
      return "data without clusters";
    case Problem::kBadDirectorySize:
      return "directory of an impossible size";
    case Problem::kInvalidEntry:
      return "invalid directory entry";
    case Problem::kOrphanSecondary:
      return "secondary entry outside a set";
    case Problem::kUnknownCriticalPrimary:
      return "unknown critical primary entry";
    case Problem::kRootEntryOutsideRoot:
      return "root directory entry outside the root";
    case Problem::kDirectoryTooLarge:
      return "directory larger than 256 MiB";
    // A note rather than damage: the clusters simply ran out before an end entry.
    case Problem::kNoEndOfDirectory:
      return "directory without an end entry";
    case Problem::kChainBadCluster:
      return "chain reaches a bad cluster";
    case Problem::kChainOutOfRange:
      return "chain leaves the cluster heap";
    case Problem::kChainLoop:
      return "cluster chain loop";
    case Problem::kChainReadFailed:
      return "FAT unreadable";
    case Problem::kChainLengthMismatch:
      return "chain length disagrees with data length";
    case Problem::kRunPastLastCluster:
      return "contiguous stream past the last cluster";
    // Not a problem but the number of kinds, named here so that the switch lists every enumerator.
    case Problem::kCount:
      break;
  }
  // Reached for kCount and for a value cast from outside the enum.
  return "unknown problem";
}

}  // namespace fatextents::exfat
