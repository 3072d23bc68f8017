// Every directory of a volume listed once, on a few threads: the listing is
// most of a whole-volume walk, and one directory needs nothing from another
// but its first cluster. The walk then puts the results together in its own
// order (volume_walk.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fatview/code_page.h"
#include "fatview/dir_entry.h"
#include "fatview/volume.h"
#include "model/cluster_bits.h"
#include "ondisk/dir_entry_fields.h"
#include "treewalk/chain_part.h"
#include "treewalk/listing.h"

namespace fatextents::tool {

using treewalk::ChainPart;
using treewalk::ClaimDirectoryChain;
using treewalk::ListedEntry;
using treewalk::Listing;

class DirectoryLister {
 public:
  // Called on the calling thread after each directory it lists, with the
  // bytes of the directories listed so far, by every thread (the clusters
  // of their chains, the FAT16 root region's sectors), and the number of
  // directories found but not listed yet.
  using Progress = std::function<void(std::uint64_t bytesListed, std::uint64_t directoriesLeft)>;

  // Lists the root (first cluster 0) and every directory an entry leads to,
  // each first cluster once (the FAT32 root's cluster counting as the
  // root's), on a work queue (parallel/work_queue.h): the calling thread and
  // up to workers - 1 more, which start once 16 directories were found (a
  // small volume starts none). view must be open; each thread lists through
  // a copy of it, so its source and its FAT entries must allow reads from
  // several threads at once. Each directory's chain is claimed before it is
  // listed (ClaimDirectoryChain), so that no cluster is listed twice: which
  // of two directories that share clusters lists them depends on the
  // threads, and the listings say how much they read (Listing::part). 8.3
  // names are decoded through codePage.
  // Throws what a listing threw (std::bad_alloc).
  void ListAll(const fatview::Volume& view, unsigned workers, const Progress& progress,
               const fatview::CodePage& codePage);

  // Sets what ListOne needs without listing anything ahead: a walk that
  // lists each directory itself.
  void Prepare(const fatview::Volume& view, const fatview::CodePage& codePage);

  // Listings from here on keep no DIR_Name bytes (Listing::shortNames stays
  // empty): for a walk into the model, which keeps none.
  void SkipShortNames() { keepShortNames_ = false; }
  // Nor their attributes and times (Listing::stamps stays empty).
  void SkipStamps() { keepStamps_ = false; }
  // Listings from here on hold the free (deleted) entries too, marked
  // ListedEntry::deleted, their first byte read as '?'; none is followed.
  void ListDeleted() { listDeleted_ = true; }

  // The listing of a directory by its first cluster (0 for the root), or
  // nullptr when no entry led to it. The caller may take its names.
  Listing* Find(std::uint32_t firstCluster);

  // Lists one directory (first cluster 0 for the root) into listing, as far
  // as part allows, through view; found gets the first clusters its entries
  // lead to, done the clusters they account for. For a listing of the
  // caller's own after ListAll or Prepare.
  void ListOne(fatview::Volume& view, std::uint32_t first, const ChainPart& part, Listing& listing,
               std::vector<std::uint32_t>& found, std::uint64_t& done) const;

 private:
  // A directory to list: its first cluster, and the listing it goes into
  // (made when the directory is queued).
  struct Pending {
    std::uint32_t first = 0;
    Listing* listing = nullptr;
  };

  // Every directory found, by first cluster; added to only under the work
  // queue's lock.
  std::unordered_map<std::uint32_t, std::unique_ptr<Listing>> listings_;
  std::atomic<std::uint64_t> bytesListed_{0};  // by every thread
  std::atomic<std::uint64_t> queued_{0};       // directories found, the root counted
  std::atomic<std::uint64_t> listed_{0};       // directories listed
  std::uint32_t clusterShift_ = 0;
  bool keepShortNames_ = true;
  bool keepStamps_ = true;
  bool listDeleted_ = false;
  const fatview::CodePage* codePage_ = nullptr;  // of 8.3 names, from ListAll on
  std::unique_ptr<ClusterBits> claims_;  // the clusters of the chains listed, by every thread
};

}  // namespace fatextents::tool
