// The depth-first walk over a volume's directories.
#include "treewalk/tree_walk.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

namespace fatextents::treewalk {

namespace {

// A bit per cluster, from memory the system hands out zeroed (calloc of a
// large block maps fresh pages): only the pages where chains run are
// touched.
class ClaimedClusters {
 public:
  explicit ClaimedClusters(std::size_t clusters)
      : words_(
            static_cast<std::uint64_t*>(std::calloc((clusters + 63) / 64, sizeof(std::uint64_t)))) {
    if (words_ == nullptr) {
      throw std::bad_alloc();
    }
  }

  // True when cluster was not claimed before.
  bool Claim(std::size_t cluster) {
    std::uint64_t& word = words_.get()[cluster >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (cluster & 63);
    const bool fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
  }

 private:
  struct Free {
    void operator()(std::uint64_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint64_t, Free> words_;
};

// One walk: what it has taken and queued so far.
class TreeWalk {
 public:
  TreeWalk(fatview::Volume& view, DirectoryListings& listings, DirectoryVisitor& visitor,
           const WalkLimits& limits)
      : view_(view),
        layout_(view.geometry()),
        fat32_(layout_.type == fatview::FatType::kFat32),
        listings_(listings),
        ownerClaims_(listings.ClaimsChains()),
        visitor_(visitor),
        taken_(std::size_t{layout_.clusterCount} + 2),
        clusterShift_(static_cast<std::uint32_t>(std::countr_zero(layout_.ClusterBytes()))),
        maxPathBytes_(std::min<std::uint64_t>(limits.maxPathBytes, 0xFFFFFFFFu)) {}

  void Run(const DirectoryProgress& progress) {
    pending_.assign(1, WalkedDirectory{});
    if (fat32_) {
      visitor_.Root();
      nodes_ = 1;
      listed_.insert(layout_.rootCluster);
      pending_.back() = WalkedDirectory{0, kNoParent, 0, 1};
    }
    while (!pending_.empty() && !visitor_.Stopped()) {
      const WalkedDirectory directory = pending_.back();
      pending_.pop_back();
      if (Take(directory) && progress) {
        progress(bytesListed_, pending_.size());
      }
    }
  }

 private:
  // Directory entries of the one taken that are not followed, and why.
  struct Refused {
    std::uint32_t node;
    const char* message;
  };

  // False for a directory refused before it was listed.
  bool Take(const WalkedDirectory& directory) {
    visitor_.Enter(directory);
    if (visitor_.Stopped()) {
      return false;
    }
    const std::uint32_t errorNode = directory.node == kNoParent ? kRootRegion : directory.node;
    Listing* listing = listings_.Prepared(directory.first);
    ChainPart part;
    const bool hasChain = directory.first != 0 || fat32_;
    std::uint64_t claimed = 0;
    if (hasChain) {
      const std::uint32_t start = directory.first == 0 ? layout_.rootCluster : directory.first;
      if (ownerClaims_) {
        part = listings_.ClaimChain(view_, start, &claimed);
      } else {
        part = ClaimDirectoryChain(view_, start, [this, &claimed](std::uint32_t c) {
          const bool fresh = taken_.Claim(c);
          claimed += fresh ? 1 : 0;
          return fresh;
        });
      }
      if (part.limited && part.clusters == 0) {
        visitor_.Error(errorNode, "starts inside a directory already listed");
        return false;
      }
    }
    if (listing == nullptr || listing->part != part) {
      // A listing made ahead split the shared clusters otherwise, or none
      // came this far: listed now, as far as the walk's order allows.
      ownListing_ = Listing{};
      listings_.List(view_, directory.first, part, ownListing_);
      listing = &ownListing_;
    }
    bytesListed_ += hasChain ? claimed << clusterShift_
                             : std::uint64_t{layout_.rootDirSectors} * layout_.bytesPerSector;
    if (part.limited) {
      visitor_.Error(errorNode, "runs into a directory already listed: listed up to there");
    }
    const std::size_t firstNode = nodes_;
    QueueChildren(directory, *listing, firstNode);
    nodes_ += listing->entries.size();
    visitor_.Entries(directory, firstNode, *listing);
    for (const Refused& entry : refused_) {
      visitor_.Error(entry.node, entry.message);
    }
    if (!listing->whole) {
      visitor_.Error(errorNode, listing->reason);
    }
    return true;
  }

  // The directories to take from here first, queued, and ahead, so that the
  // next one is being listed while the visitor goes through this one's
  // entries; what the visitor is told about those refused comes after them.
  void QueueChildren(const WalkedDirectory& directory, const Listing& listing,
                     std::size_t firstNode) {
    children_.clear();
    refused_.clear();
    for (const std::uint32_t k : listing.directories) {
      const ListedEntry& entry = listing.entries[k];
      // "/name" under either root, "PARENT/name" below.
      const std::uint64_t pathBytes =
          (directory.pathBytes <= 1 ? 0 : directory.pathBytes) + 1 + entry.nameLength;
      const auto node = static_cast<std::uint32_t>(firstNode + k);
      if (!ownerClaims_ && !listed_.insert(entry.firstCluster).second) {
        refused_.push_back({node, "leads back to a directory already listed"});
      } else if (pathBytes >= maxPathBytes_) {
        refused_.push_back({node, "path too long for PATH_MAX: not listed"});
      } else {
        children_.push_back(WalkedDirectory{node, directory.node, entry.firstCluster,
                                            static_cast<std::uint32_t>(pathBytes)});
      }
    }
    // The children are taken in on-disk order.
    pending_.insert(pending_.end(), children_.rbegin(), children_.rend());
    listings_.Ahead(pending_);
  }

  fatview::Volume& view_;
  const fatview::Geometry& layout_;
  const bool fat32_;
  DirectoryListings& listings_;
  const bool ownerClaims_;
  DirectoryVisitor& visitor_;
  std::vector<WalkedDirectory> pending_;  // to take, last first
  // First clusters of the directories taken or queued: an entry that leads
  // to one leads back.
  std::unordered_set<std::uint32_t> listed_;
  std::size_t nodes_ = 0;
  // The clusters of the directory chains taken so far, in the walk's order:
  // a directory's listing stops short of them, whatever a listing made
  // ahead claimed, so that the walk does not depend on it.
  ClaimedClusters taken_;
  std::uint32_t clusterShift_;
  std::uint64_t maxPathBytes_;
  std::uint64_t bytesListed_ = 0;
  Listing ownListing_;
  std::vector<WalkedDirectory> children_;
  std::vector<Refused> refused_;
};

}  // namespace

void WalkDirectories(fatview::Volume& view, DirectoryListings& listings, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress) {
  WalkDirectories(view, listings, visitor, progress, WalkLimits{});
}

void WalkDirectories(fatview::Volume& view, DirectoryListings& listings, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress, const WalkLimits& limits) {
  TreeWalk(view, listings, visitor, limits).Run(progress);
}

}  // namespace fatextents::treewalk
