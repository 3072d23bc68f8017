// src/treewalk: the walk over a volume's directories, on the FAT view
// (src/fatview) and the on-disk vocabulary (src/ondisk) alone: its order,
// the directory chains it claims, what it refuses to follow and why, and
// the visitor it hands its directories to. It starts no thread and takes
// no lock: whoever lists the directories plugs that in (DirectoryListings),
// a caller's thread one directory at a time, or the command's threads ahead
// of the walk. New code here is the walk's own; listing strategies and what
// a visitor makes of the entries belong to those who use it.
//
// This file: the walk's order. From the root, depth first, each directory's
// entries together in their on-disk order, each cluster of a directory
// chain listed at most once.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "fatview/volume.h"
#include "treewalk/chain_part.h"
#include "treewalk/listing.h"

namespace fatextents::treewalk {

// No parent: the node of the FAT16 root region, which has none, and the
// parent of the entries in it.
inline constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
// The node a problem of the FAT16 root region is told with.
inline constexpr std::uint32_t kRootRegion = kNoParent;

// A directory the walk takes. Nodes are numbered in the walk's order: the
// FAT32 root is node 0, and a directory's entries take the numbers after
// those of the entries listed before them.
struct WalkedDirectory {
  std::uint32_t node = kNoParent;    // kNoParent: the FAT16 root region
  std::uint32_t parent = kNoParent;  // the node of the directory it is in
  std::uint32_t first = 0;           // its first cluster; 0 for the root
  std::uint32_t pathBytes = 0;       // of its path; 0 for the FAT16 root
};

// What the walk hands on, in its order.
class DirectoryVisitor {
 public:
  virtual ~DirectoryVisitor() = default;
  // The FAT32 root's own node (0), before anything else.
  virtual void Root() {}
  // A directory is taken: the calls about it follow, until the next Enter.
  virtual void Enter(const WalkedDirectory& directory) = 0;
  // Its entries, numbered from firstNode on; the visitor may take the
  // listing's strings.
  virtual void Entries(const WalkedDirectory& directory, std::size_t firstNode,
                       Listing& listing) = 0;
  // A problem of the directory taken (node is its node, kRootRegion for the
  // FAT16 root) or of one of its entries (node is the entry's).
  virtual void Error(std::uint32_t node, std::string message) = 0;
  // True: the walk takes no more directories and lists nothing more (a
  // visitor whose caller stopped, or that failed). Asked before each
  // directory is taken and again once the visitor was told of it.
  virtual bool Stopped() const { return false; }
};

// Where the walk's listings come from.
class DirectoryListings {
 public:
  virtual ~DirectoryListings() = default;
  // The listing of the directory at first (0: the root) made before the
  // walk came to it, or nullptr; valid until the next call. Asked for every
  // directory the walk takes, before it claims its chain, whatever comes of
  // it. The walk lists the directory itself (List) when there is none, or
  // when it read another part of its chain (Listing::part) than the walk's
  // order allows.
  virtual Listing* Prepared(std::uint32_t first) = 0;
  // Lists the directory at first (0: the root) into listing, as far as part
  // allows, through view.
  virtual void List(fatview::Volume& view, std::uint32_t first, const ChainPart& part,
                    Listing& listing) = 0;
  // The directories the walk takes next, the next one last, each time it
  // found more: for listings made ahead.
  virtual void Ahead(std::span<const WalkedDirectory> /*pending*/) {}
  // True for an owner that gives the clusters of every chain, its files'
  // too, to the first entry that reaches them: the walk then asks it
  // (ClaimChain) how far each directory's listing may read, claims no
  // directory chain of its own, and refuses no entry for leading to a
  // directory taken or queued before: the first entry the walk takes that
  // reaches a directory's clusters lists them, and one its owner gave none
  // (ChainPart{true, 0}) is not listed, which ends every loop. False (the
  // default): the walk claims the directory chains among themselves
  // (ClaimDirectoryChain).
  virtual bool ClaimsChains() const { return false; }
  // For such an owner: claims the chain of the directory taken, from start
  // (its first cluster, the FAT32 root's for the root), and says how far its
  // listing may read; *claimed: the clusters it got.
  virtual ChainPart ClaimChain(fatview::Volume& /*view*/, std::uint32_t /*start*/,
                               std::uint64_t* /*claimed*/) {
    return ChainPart{};
  }
};

// Called after each directory the walk takes, with the bytes of the
// directories it listed so far (the clusters their chains claimed, the
// FAT16 root region's sectors) and the number of directories found but not
// taken yet.
using DirectoryProgress =
    std::function<void(std::uint64_t bytesListed, std::uint64_t directoriesLeft)>;

// A path the system can name has fewer bytes than PATH_MAX, its terminating
// NUL counted in PATH_MAX.
inline constexpr std::uint64_t kSystemPathBytes = PATH_MAX;

// What the walk may take.
struct WalkLimits {
  // A directory whose path (its entries' names in Listing::names, '/'
  // between them) would take this many bytes or more is not listed: a tree
  // as deep as the volume allows would otherwise give paths of megabytes,
  // and output of its depth squared. At most 2^32 - 1.
  std::uint64_t maxPathBytes = kSystemPathBytes;
};

// Walks every directory of view from the root, its listings from listings.
// Recorded through Error and not followed are a directory entry that leads
// back to a directory already taken, a directory that starts inside the
// chain of one taken before, and a directory whose path would take PATH_MAX
// bytes or more (WalkLimits); a directory whose chain runs into one taken
// before is listed up to there. The calls are the same whatever listings prepared.
// Bounded: each cluster of a directory chain is claimed once.
void WalkDirectories(fatview::Volume& view, DirectoryListings& listings, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress = {});
// The same within limits of the caller's.
void WalkDirectories(fatview::Volume& view, DirectoryListings& listings, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress, const WalkLimits& limits);

}  // namespace fatextents::treewalk
