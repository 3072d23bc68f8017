// src/exfat: a read-only reader of exFAT volumes for the command, beside the
// FAT view (src/fatview), which reads FAT12, FAT16 and FAT32: the boot
// region, the FAT's chains and contiguous streams, the allocation bitmap,
// the up-case table and names compared through it, and directory listings
// of File entry sets. Everything here reads through a fatview::ByteSource
// and does no I/O of its own; it depends on src/ondisk (exfat_fields.h, the
// little-endian loads) and on the ByteSource interface only. What is wrong on a
// volume is found here (problems.h); how it is reported is the caller's.
// Every walk is bounded: chains by the heap's cluster count, directories
// by 256 MiB, names by 255 units, sets by 18 secondaries.
//
// This file: an open volume.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exfat/allocation_bitmap.h"
#include "exfat/boot_region.h"
#include "exfat/cluster_runs.h"
#include "exfat/directory.h"
#include "exfat/entry_set.h"
#include "exfat/fat_reader.h"
#include "exfat/problems.h"
#include "exfat/upcase_table.h"
#include "fatview/byte_source.h"

namespace fatextents::exfat {

class Volume {
 public:
  // Reads the boot region, the root directory's chain and its entries, and
  // loads the allocation bitmap and the up-case table they point at. False,
  // with a reason in *error, when no boot region is sound or the source
  // refuses a read; damage short of that opens with problems().
  bool Open(fatview::ByteSource& source, std::string* error);

  const BootRegion& boot() const { return boot_; }
  // What is wrong with the volume as a whole: the main boot region, the
  // bitmap, the up-case table, the label.
  const Problems& problems() const { return problems_; }
  const AllocationBitmap& bitmap() const { return bitmap_; }
  const UpcaseTable& upcase() const { return upcase_; }
  // The volume label as UTF-8 (empty when there is none).
  const std::string& label() const { return label_; }
  // The root directory's chain, and the chains of the bitmap in use and the
  // up-case table: clusters that belong to no file.
  const StreamClusters& rootClusters() const { return rootClusters_; }
  const StreamClusters& bitmapClusters() const { return bitmapClusters_; }
  const StreamClusters& upcaseClusters() const { return upcaseClusters_; }

  DirectoryRef Root() const { return {boot_.rootCluster, 0, false, true}; }
  static DirectoryRef DirectoryOf(const FileEntry& entry) {
    return {entry.firstCluster, entry.dataLength, entry.noFatChain, false};
  }

  // Lists a directory (directory.h).
  bool ListDirectory(const DirectoryRef& dir, const std::function<bool(const FileEntry&)>& visit,
                     DirectoryNotes* notes, std::string* error);

  // The clusters of a file's or directory's stream, compared with what its
  // DataLength needs. maxClusters caps a chain walk (0: the heap's count).
  StreamClusters ClustersOf(const FileEntry& entry, std::uint64_t maxClusters = 0);

  FatReader& fat() { return fat_; }

 private:
  bool LoadBitmap(const DirectoryNotes& root, std::string* error);
  bool LoadUpcase(const DirectoryNotes& root, std::string* error);

  fatview::ByteSource* source_ = nullptr;
  BootRegion boot_;
  FatReader fat_;
  Problems problems_;
  AllocationBitmap bitmap_;
  UpcaseTable upcase_;
  std::string label_;
  StreamClusters rootClusters_;
  StreamClusters bitmapClusters_;
  StreamClusters upcaseClusters_;
};

}  // namespace fatextents::exfat
