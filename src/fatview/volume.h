// src/fatview: a read-only view of a FAT12, FAT16 or FAT32 volume, apart from
// the library's own record: the system's view of a volume, for platforms that
// have no FAT driver of their own. It reads what such a driver reads: the FAT
// type from the cluster count, chains that end at an end-of-chain mark,
// VFAT long names. The Linux short-path service resolves host paths with it,
// and the command walks whole volumes with it. It does no I/O of its own:
// every byte comes through a ByteSource.
//
// This file: an open volume, its FAT lookups and its cluster reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fatview/byte_source.h"
#include "fatview/dir_entry.h"
#include "fatview/failure.h"
#include "fatview/fat_lookup.h"
#include "fatview/geometry.h"

namespace fatextents::fatview {

// The bytes a directory listing reads with one read, by default.
inline constexpr std::size_t kDefaultListingReadBytes = std::size_t{64} * 1024;

// Looks at a short entry before the listing decodes it, for a visit that
// looks for one name: false when the visit would pass the entry by whatever
// its names hold, and the listing then skips it undecoded.
class EntryFilter {
 public:
  virtual ~EntryFilter() = default;
  // entry: the 32 bytes of a short entry, neither free nor the end mark.
  // longNameStart: the first character of its long name, 0 when it has none.
  virtual bool MayMatch(const std::uint8_t* entry, std::uint32_t longNameStart) const = 0;
};

// How ListDirectory reads a directory.
struct ListingOptions {
  // Clusters of a directory that follow each other on the volume are read
  // together, with one read of at most this many bytes; one cluster at
  // least, whatever the cap.
  std::size_t maxReadBytes = kDefaultListingReadBytes;
  // The listing reads at most this many clusters of the chain and ends
  // there as if the chain did (0: the whole chain). A caller that has
  // listed a chain already stops another listing short of it.
  std::uint64_t maxClusters = 0;
  // Entries this filter turns away are not visited (null: every entry is).
  const EntryFilter* filter = nullptr;
  // Free (deleted) entries are visited too, as DirEntry::free says, but not
  // the long-name entries before them; not with a filter.
  bool visitFree = false;
};

class Volume {
 public:
  // Reads the boot sector and works out the geometry. False, with a reason in
  // *error, when the sector cannot be read or holds no usable FAT BPB.
  bool Open(ByteSource& source, std::string* error);

  const Geometry& geometry() const { return geometry_; }

  // The kind of the last failure of Open, NextCluster, ListDirectory or
  // ReadCluster; kNone after a success.
  Failure lastFailure() const { return failure_; }

  // Serves FAT lookups from entries the caller holds (which must outlive
  // their use) before it reads them from the volume; nullptr stops. Open
  // forgets them.
  void UseFatEntries(FatEntries* entries) { fat_.UseEntries(entries); }

  // The FAT entry of a cluster (12, 16 or the low 28 bits). False when the
  // entry lies outside the FAT or cannot be read. Without entries from the
  // caller, the FAT sector it needs is read from the volume with the rest of
  // its page and kept until the volume is opened again (fat_lookup.h).
  bool NextCluster(std::uint32_t cluster, std::uint32_t* next);

  // The FAT16 or FAT32 entries from cluster's to the end of its FAT sector,
  // in place (FatLookup::Entries), valid until the next call on the view.
  // False on FAT12, with entries from the caller, or as NextCluster.
  bool FatEntriesAt(std::uint32_t cluster, const std::uint8_t** bytes, std::uint32_t* count);

  // Calls visit for every live entry of a directory, the root when
  // firstCluster is 0 (on FAT32 too), in on-disk order, stopping at the
  // end-of-directory mark. visit returns false to stop early. False, with a
  // reason in *error, when a cluster cannot be read or the chain is broken or
  // runs in a circle; a circle the FAT shows when the listing starts fails
  // it before visit sees a single entry. Defined in directory.cpp.
  bool ListDirectory(std::uint32_t firstCluster, const std::function<bool(const DirEntry&)>& visit,
                     std::string* error, const ListingOptions& options = {});

  // Reads one whole cluster into buffer (ClusterBytes() bytes).
  bool ReadCluster(std::uint32_t cluster, std::uint8_t* buffer);

 private:
  ByteSource* source_ = nullptr;
  Geometry geometry_;
  FatLookup fat_;
  Failure failure_ = Failure::kNone;

  bool CheckDirectoryChain(std::uint32_t first, std::uint64_t maxClusters, std::string* error);
  bool Fail(Failure failure, std::string* error, const char* text);
};

}  // namespace fatextents::fatview
