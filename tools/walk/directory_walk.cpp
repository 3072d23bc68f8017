// The depth-first walk over a volume's directories.
#include "walk/directory_walk.h"

#include <bit>
#include <climits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "model/cluster_bits.h"
#include "walk/directory_chain.h"

namespace fatextents::tool {

namespace {

// A path the system can name has fewer bytes than PATH_MAX, its terminating
// NUL counted in PATH_MAX. A directory whose path is longer is not listed:
// a tree as deep as the volume allows would otherwise give paths of
// megabytes, and output of its depth squared.
constexpr std::uint64_t kMaxPathBytes = PATH_MAX;

}  // namespace

void WalkDirectories(fatview::Volume& view, DirectoryLister& lister, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress, ListingsAhead* ahead) {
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
  ClusterBits taken(std::size_t{layout.clusterCount} + 2);
  std::uint64_t claimed = 0;
  auto take = [&taken, &claimed](std::uint32_t c) {
    const bool fresh = taken.Claim(c);
    claimed += fresh ? 1 : 0;
    return fresh;
  };
  std::uint64_t bytesListed = 0;
  const auto clusterShift = static_cast<std::uint32_t>(std::countr_zero(layout.ClusterBytes()));
  Listing ownListing;
  std::vector<std::uint32_t> ignored;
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
    // Taken from the listings ahead whatever comes of it, so that the
    // window moves on.
    const std::unique_ptr<Listing> listedAhead =
        ahead != nullptr ? ahead->Take(directory.first) : nullptr;
    Listing* listing = listedAhead != nullptr ? listedAhead.get() : lister.Find(directory.first);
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
      // The listing ahead split the shared clusters otherwise, or none came
      // this far: listed here, as far as the walk's order allows.
      ownListing = Listing{};
      std::uint64_t done = 0;
      ignored.clear();
      lister.ListOne(view, directory.first, part, ownListing, ignored, done);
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
    if (ahead != nullptr) {
      ahead->Ahead(pending);
    }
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

}  // namespace fatextents::tool
