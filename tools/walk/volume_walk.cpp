// The tool's walk of a whole volume: one read of the FAT, then every
// directory once, cluster by cluster.
#include "walk/volume_walk.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parallel/workers.h"
#include "walk/directory_chain.h"
#include "walk/directory_lister.h"
#include "walk/fat_reader.h"

namespace fatextents::tool {

namespace {

// A path the system can name has fewer bytes than PATH_MAX, its terminating
// NUL counted in PATH_MAX. A directory whose path is longer is not listed:
// a tree as deep as the volume allows would otherwise give paths of
// megabytes, and output of its depth squared.
constexpr std::uint64_t kMaxPathBytes = PATH_MAX;

}  // namespace

bool LoadVolumeModel(fatview::Volume& view, fatview::ByteSource& source,
                     const fatview::CodePage& codePage, VolumeModel* model,
                     const WalkProgress& progress, std::string* error, unsigned listingThreads,
                     bool keepShortNames) {
  model->layout = view.geometry();
  fatview::Geometry& layout = model->layout;
  model->fatCounts.reset();
  model->nodes.clear();
  model->nameBlocks.assign(1, std::string());
  model->walkErrors.clear();
  model->rawNames.clear();
  model->shortNames.clear();

  // Room for a node per data cluster (at most a million), as address space:
  // only the pages the nodes fill are touched, and the array is not moved
  // as it grows unless there are more.
  model->nodes.reserve(std::min<std::size_t>(std::size_t{layout.clusterCount} + 64, 1u << 20));

  std::string reason;
  // The FAT is read on a thread of its own while the directories are listed
  // here; the listing follows directory chains through the entries read so
  // far, and reads the FAT sector of one that is not yet in.
  const unsigned workers = listingThreads == 0 ? WorkerCount() : listingThreads;
  // What the progress callback is told: the FAT's bytes read by its thread,
  // the directories' by the listing.
  std::atomic<std::uint64_t> fatBytesRead{0};
  std::atomic<std::uint64_t> fatBytes{0};
  std::atomic<std::uint64_t> directoryBytesRead{0};
  std::atomic<std::uint64_t> directoryBytesLeft{
      layout.FatBits() == 32
          ? layout.ClusterBytes()
          : static_cast<std::uint64_t>(layout.rootDirSectors) * layout.bytesPerSector};
  auto tell = [&] {
    if (progress) {
      const std::uint64_t done = fatBytesRead.load(std::memory_order_relaxed) +
                                 directoryBytesRead.load(std::memory_order_relaxed);
      const std::uint64_t total = fatBytes.load(std::memory_order_relaxed) +
                                  directoryBytesRead.load(std::memory_order_relaxed) +
                                  directoryBytesLeft.load(std::memory_order_relaxed);
      progress(done < total ? done : total, total);
    }
  };
  FatReader reader;
  reader.Start(source, layout, &model->fat, workers > 1,
               [&](std::uint64_t bytesRead, std::uint64_t bytes) {
                 fatBytes.store(bytes, std::memory_order_relaxed);
                 fatBytesRead.store(bytesRead, std::memory_order_relaxed);
                 tell();
               });
  fatBytes.store(reader.Bytes(), std::memory_order_relaxed);
  if (model->fat.size() < static_cast<std::size_t>(layout.clusterCount) + 2) {
    // A FAT too short for the data region: the clusters it has no entry for
    // cannot be allocated, so the model ends where the FAT does.
    std::string text = "the FAT has entries for ";
    text += std::to_string(model->fat.size() < 2 ? 0 : model->fat.size() - 2);
    text += " of ";
    text += std::to_string(layout.clusterCount);
    text += " clusters";
    model->walkErrors.push_back(WalkError{kWholeVolume, std::move(text)});
    layout.clusterCount =
        static_cast<std::uint32_t>(model->fat.size() < 2 ? 0 : model->fat.size() - 2);
  }
  view.UseFatEntries(&reader);
  // Every directory is listed first, on a few threads; the nodes are then
  // put together here in the walk's own order, as if each directory were
  // listed when the walk comes to it.
  DirectoryLister lister;
  lister.ListAll(
      view, workers,
      [&](std::uint64_t bytesListed, std::uint64_t directoriesLeft) {
        directoryBytesRead.store(bytesListed, std::memory_order_relaxed);
        directoryBytesLeft.store(directoriesLeft * layout.ClusterBytes(),
                                 std::memory_order_relaxed);
        tell();
      },
      codePage);

  // Directories to take, depth first. A node's name is its own, its path
  // put together only when printed; the FAT16 root has no node, so the
  // names of its entries start with "/".
  struct Directory {
    std::uint32_t node = kNoParent;  // kNoParent: the root
    std::uint32_t first = 0;         // 0: the root
    std::uint32_t pathBytes = 0;     // of the node's path; 0 for the FAT16 root
  };
  std::vector<Directory> pending = {Directory{}};
  // First clusters of the directories taken or queued: an entry that leads
  // to one leads back.
  std::unordered_set<std::uint32_t> listed;
  if (layout.FatBits() == 32) {
    model->AddNode("/", layout.rootCluster, 0, true);
    if (keepShortNames) {
      model->shortNames.append(kDirNameBytes, ' ');
    }
    listed.insert(layout.rootCluster);
    pending.back() = Directory{0, 0, 1};
  }
  // The clusters of the directory chains taken so far, in the walk's order:
  // a directory's listing stops short of them, whatever the threads of the
  // listing claimed, so that the model does not depend on them.
  ClaimBits taken(view.geometry().clusterCount + std::size_t{2});
  auto take = [&taken](std::uint32_t c) { return taken.Claim(c); };
  auto addError = [&model](std::uint32_t node, std::string message) {
    model->walkErrors.push_back(WalkError{node, std::move(message)});
  };
  std::string rooted;
  std::vector<Directory> children;
  Listing ownListing;
  std::vector<std::uint32_t> ignored;
  while (!pending.empty()) {
    const Directory directory = pending.back();
    pending.pop_back();
    const std::uint32_t parent = directory.node;
    const std::uint32_t errorNode = parent == kNoParent ? kRootRegion : parent;
    children.clear();
    Listing* listing = lister.Find(directory.first);
    if (directory.first != 0 || layout.FatBits() == 32) {
      const ChainPart part = ClaimDirectoryChain(
          view, directory.first == 0 ? layout.rootCluster : directory.first, take);
      if (part.limited && part.clusters == 0) {
        addError(errorNode, "starts inside a directory already listed");
        continue;
      }
      if (listing == nullptr || listing->part != part) {
        // The listing's threads split the shared clusters otherwise, or no
        // listing came this far: listed here, as far as the walk's order
        // allows.
        ownListing = Listing{};
        std::uint64_t done = 0;
        lister.ListOne(view, directory.first, part, ownListing, ignored, done);
        listing = &ownListing;
      }
      if (part.limited) {
        addError(errorNode, "runs into a directory already listed: listed up to there");
      }
    }
    if (listing == nullptr) {
      continue;  // not reached: the root is always listed
    }
    // The nodes keep the listing's names where they are; the entries of the
    // FAT16 root get "/" in front, in the model's own block.
    const auto block = static_cast<std::uint32_t>(model->nameBlocks.size());
    if (parent != kNoParent) {
      model->nameBlocks.push_back(std::move(listing->names));
    }
    // The listing's nodes are added in its order, from this index on.
    const std::size_t firstNode = model->nodes.size();
    if (keepShortNames) {
      model->shortNames += listing->shortNames;
    }
    for (auto& [entry, raw] : listing->rawNames) {
      model->rawNames.emplace_back(firstNode + entry, std::move(raw));
    }
    for (const ListedEntry& entry : listing->entries) {
      std::size_t index = 0;
      if (parent == kNoParent) {
        rooted.assign(1, '/');
        rooted += listing->NameOf(entry);
        index = model->AddNode(rooted, entry.firstCluster, entry.size, entry.isDirectory, parent);
      } else {
        index = model->AddNodeNamed(block, entry.nameOffset, entry.nameLength, entry.firstCluster,
                                    entry.size, entry.isDirectory, parent);
      }
      if (entry.isDirectory && entry.firstCluster != 0) {
        // "/name" under either root, "PARENT/name" below.
        const std::uint64_t pathBytes =
            (directory.pathBytes <= 1 ? 0 : directory.pathBytes) + 1 + entry.nameLength;
        const auto node = static_cast<std::uint32_t>(index);
        if (!listed.insert(entry.firstCluster).second) {
          addError(node, "leads back to a directory already listed");
        } else if (pathBytes >= kMaxPathBytes) {
          addError(node, "path too long for PATH_MAX: not listed");
        } else {
          children.push_back(
              Directory{node, entry.firstCluster, static_cast<std::uint32_t>(pathBytes)});
        }
      }
    }
    if (!listing->whole) {
      addError(errorNode, listing->reason);
    }
    // Visit children in on-disk order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  view.UseFatEntries(nullptr);
  FatCounts counts;
  if (!reader.Finish(&counts, &reason)) {
    *error = reason;
    return false;
  }
  if (model->fat.size() < 2) {
    model->fat.resize(2);
  }
  model->fatCounts = counts;
  tell();  // the last word, from this thread alone: all of it read
  return true;
}

}  // namespace fatextents::tool
