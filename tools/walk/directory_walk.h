// The walk's order over the directories of a volume: from the root, depth
// first, each directory's entries together in their on-disk order, each
// cluster of a directory chain listed at most once. LoadVolumeModel
// (volume_walk.h) builds its model in this order from listings made ahead on
// a few threads; `fatextents files` takes the same walk as it goes, listing
// each directory when it comes to it and keeping only the directories on
// the way down, so that its memory does not grow with the number of files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fatview/volume.h"
#include "model/volume_model.h"
#include "walk/directory_lister.h"
#include "walk/listings_ahead.h"

namespace fatextents::tool {

// A directory the walk takes. Nodes are numbered in the walk's order, as
// the model numbers them: the FAT32 root is node 0, and a directory's
// entries take the numbers after those of the entries listed before them.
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
};

// Called after each directory the walk lists itself, with the bytes of the
// directories it listed so far (the clusters their chains claimed, the
// FAT16 root region's sectors) and the number of directories found but not
// taken yet.
using DirectoryProgress =
    std::function<void(std::uint64_t bytesListed, std::uint64_t directoriesLeft)>;

// Walks every directory of view from the root. lister holds the listings
// made ahead (ListAll), or none (Prepare): a directory without one, or whose
// listing read another part of its chain than the walk's order allows, is
// listed here. Recorded through Error and not followed are a directory entry
// that leads back to a directory already taken, a directory that starts
// inside the chain of one taken before, and a directory whose path would
// take PATH_MAX bytes or more; a directory whose chain runs into one taken
// before is listed up to there. With ahead, the directories the walk takes
// next are listed ahead on its threads, and taken from there. The calls are
// the same whatever lister holds, with or without ahead.
void WalkDirectories(fatview::Volume& view, DirectoryLister& lister, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress = {}, ListingsAhead* ahead = nullptr);

}  // namespace fatextents::tool
