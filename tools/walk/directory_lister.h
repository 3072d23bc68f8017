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
#include "walk/directory_chain.h"

namespace fatextents::tool {

// One entry of a listed directory, dot entries and volume labels left out.
struct ListedEntry {
  std::size_t nameOffset = 0;  // in Listing::names
  std::uint32_t nameLength = 0;
  std::uint32_t firstCluster = 0;
  std::uint32_t size = 0;
  bool isDirectory = false;
};

// A directory's entries in on-disk order, as far as it could be listed.
struct Listing {
  std::vector<ListedEntry> entries;
  // The indices in entries of the directories with a first cluster, the
  // entries a walk follows, rising.
  std::vector<std::uint32_t> directories;
  std::string names;  // the entries' names (long names where there are), one after another
  // The entries' DIR_Name bytes, kDirNameBytes each, in their order; empty
  // from a lister told to skip them.
  std::string shortNames;
  // The bytes as stored of the names that did not decode whole
  // (walk/entry_names.h), by index in entries, in rising order.
  std::vector<std::pair<std::uint32_t, std::string>> rawNames;
  bool whole = true;  // false: the listing stopped early, for reason
  std::string reason;
  ChainPart part;  // how much of its chain the listing read

  std::string_view NameOf(const ListedEntry& entry) const {
    return std::string_view(names).substr(entry.nameOffset, entry.nameLength);
  }
};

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
  const fatview::CodePage* codePage_ = nullptr;  // of 8.3 names, from ListAll on
  std::unique_ptr<ClusterBits> claims_;  // the clusters of the chains listed, by every thread
};

}  // namespace fatextents::tool
