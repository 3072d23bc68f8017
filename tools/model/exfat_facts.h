// What an exFAT volume's model holds besides what a FAT volume's does: the
// boot sector's flags, the damage that only exFAT can have (entry sets that
// fail their checks, clusters a stream holds that the allocation bitmap
// calls free), and which nodes are the volume's own tables rather than
// files. The walk of walk/exfat_model.h fills it; the rest of the model is
// the FAT walk's, so the analysis and the outputs read both alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ondisk/entry_stamps.h"

namespace fatextents::tool {

struct ExFatFacts {
  std::uint16_t fileSystemRevision = 0;  // major in the high byte
  std::uint64_t volumeLength = 0;        // sectors; the layout's totalSectors is cut at 2^32 - 1
  std::uint32_t volumeSerialNumber = 0;
  std::uint8_t percentInUse = 0;  // as the boot sector says; 0xFF: unknown
  bool volumeDirty = false;       // VolumeFlags bit 1: not cleanly unmounted
  bool mediaFailure = false;      // VolumeFlags bit 2: the medium reported I/O failures
  std::string label;              // UTF-8; empty for none
  // What is wrong with the volume as a whole (the main boot region, the
  // bitmap, the up-case table, the label), in words.
  std::vector<std::string> volumeProblems;
  // An entry set that fails its checks (set checksum, name hash, a set cut
  // short, a name longer than its entries, ...), or a directory listing
  // that met damage, told with its node.
  struct EntryProblem {
    std::uint32_t node = 0;
    std::string message;
  };
  std::vector<EntryProblem> entryProblems;
  // Clusters that a stream holds and the allocation bitmap marks free, and
  // the nodes of the first kHeldButFreeNodes streams that hold some.
  std::uint64_t heldButFree = 0;
  std::vector<std::uint32_t> heldButFreeNodes;
  static constexpr std::size_t kHeldButFreeNodes = 50;
  // Nodes 1 .. structureNodes (after the root, node 0) are the allocation
  // bitmap and the up-case table: their clusters are in use, but they are
  // no files.
  std::size_t structureNodes = 0;
  // Each node's File entry attributes and times, by node (those of the
  // root and the tables, which have no File entry, all 0).
  std::vector<EntryStamps> stamps;

  // Whether any of it is damage: the dirty flag alone is not (a volume in
  // use is dirty), nor is the media-failure flag, which says what the
  // medium once did, not what the volume holds.
  bool HasDamage() const {
    return !volumeProblems.empty() || !entryProblems.empty() || heldButFree != 0;
  }
};

}  // namespace fatextents::tool
