// The depth-first walk over a volume's directories.
#include "treewalk/tree_walk.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

namespace fatextents::treewalk {

namespace {

// A path the system can name has fewer bytes than PATH_MAX, its terminating
// NUL counted in PATH_MAX. A directory whose path is longer is not listed:
// a tree as deep as the volume allows would otherwise give paths of
// megabytes, and output of its depth squared.
constexpr std::uint64_t kMaxPathBytes = PATH_MAX;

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

}  // namespace

void WalkDirectories(fatview::Volume& view, DirectoryListings& listings, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress) {
  const fatview::Geometry& layout = view.geometry();
  const bool fat32 = layout.type == fatview::FatType::kFat32;
  // Directories to take, last first.
  std::vector<WalkedDirectory> pending = {WalkedDirectory{}};
  // First clusters of the directories taken or queued: an entry that leads
  // to one leads back.
  std::unordered_set<std::uint32_t> listed;
  std::size_t nodes = 0;
  if (fat32) {
    visitor.Root();
    nodes = 1;
    listed.insert(layout.rootCluster);
    pending.back() = WalkedDirectory{0, kNoParent, 0, 1};
  }
  // The clusters of the directory chains taken so far, in the walk's order:
  // a directory's listing stops short of them, whatever the threads of the
  // listing ahead claimed, so that the walk does not depend on them.
  ClaimedClusters taken(std::size_t{layout.clusterCount} + 2);
  std::uint64_t claimed = 0;
  auto take = [&taken, &claimed](std::uint32_t c) {
    const bool fresh = taken.Claim(c);
    claimed += fresh ? 1 : 0;
    return fresh;
  };
  std::uint64_t bytesListed = 0;
  const auto clusterShift = static_cast<std::uint32_t>(std::countr_zero(layout.ClusterBytes()));
  Listing ownListing;
  std::vector<WalkedDirectory> children;
  // Directory entries of the one taken that are not followed, and why.
  struct Refused {
    std::uint32_t node;
    const char* message;
  };
  std::vector<Refused> refused;
  while (!pending.empty()) {
    const WalkedDirectory directory = pending.back();
    pending.pop_back();
    visitor.Enter(directory);
    const std::uint32_t errorNode = directory.node == kNoParent ? kRootRegion : directory.node;
    Listing* listing = listings.Prepared(directory.first);
    ChainPart part;
    const bool hasChain = directory.first != 0 || fat32;
    claimed = 0;
    if (hasChain) {
      part = ClaimDirectoryChain(view, directory.first == 0 ? layout.rootCluster : directory.first,
                                 take);
      if (part.limited && part.clusters == 0) {
        visitor.Error(errorNode, "starts inside a directory already listed");
        continue;
      }
    }
    if (listing == nullptr || listing->part != part) {
      // A listing made ahead split the shared clusters otherwise, or none
      // came this far: listed now, as far as the walk's order allows.
      ownListing = Listing{};
      listings.List(view, directory.first, part, ownListing);
      listing = &ownListing;
    }
    bytesListed += hasChain ? claimed << clusterShift
                            : std::uint64_t{layout.rootDirSectors} * layout.bytesPerSector;
    if (part.limited) {
      visitor.Error(errorNode, "runs into a directory already listed: listed up to there");
    }
    // The directories to take from here first, and queued ahead, so that
    // the next one is being listed while the visitor goes through this
    // one's entries; what the visitor is told about them comes after those.
    const std::size_t firstNode = nodes;
    children.clear();
    refused.clear();
    for (const std::uint32_t k : listing->directories) {
      const ListedEntry& entry = listing->entries[k];
      // "/name" under either root, "PARENT/name" below.
      const std::uint64_t pathBytes =
          (directory.pathBytes <= 1 ? 0 : directory.pathBytes) + 1 + entry.nameLength;
      const auto node = static_cast<std::uint32_t>(firstNode + k);
      if (!listed.insert(entry.firstCluster).second) {
        refused.push_back({node, "leads back to a directory already listed"});
      } else if (pathBytes >= kMaxPathBytes) {
        refused.push_back({node, "path too long for PATH_MAX: not listed"});
      } else {
        children.push_back(WalkedDirectory{node, directory.node, entry.firstCluster,
                                           static_cast<std::uint32_t>(pathBytes)});
      }
    }
    nodes += listing->entries.size();
    // The children are taken in on-disk order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
    listings.Ahead(pending);
    visitor.Entries(directory, firstNode, *listing);
    for (const Refused& entry : refused) {
      visitor.Error(entry.node, entry.message);
    }
    if (!listing->whole) {
      visitor.Error(errorNode, listing->reason);
    }
    if (progress) {
      progress(bytesListed, pending.size());
    }
  }
}

}  // namespace fatextents::treewalk
