// The tool's walk of a whole volume: one read of the FAT, then every
// directory once, cluster by cluster.
#include "walk/volume_walk.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parallel/workers.h"
#include "walk/directory_lister.h"
#include "walk/fat_reader.h"

namespace fatextents::tool {

bool LoadVolumeModel(OpenedVolume& volume, VolumeModel* model, const WalkProgress& progress,
                     std::string* error, unsigned listingThreads) {
  fatview::Volume& view = volume.view();
  model->layout = volume.view().geometry();
  fatview::Geometry& layout = model->layout;
  model->fatCounts.reset();
  model->nodes.clear();
  model->nameBlocks.assign(1, std::string());
  model->walkErrors.clear();
  model->rawNames.clear();

  // Room for a node per data cluster (at most a million), as address space:
  // only the pages the nodes fill are touched, and the array is not moved
  // as it grows unless there are more.
  model->nodes.reserve(std::min<std::size_t>(std::size_t{layout.clusterCount} + 64, 1u << 20));

  std::string reason;
  // The FAT is read on a thread of its own while the directories are listed
  // here; the listing follows directory chains through the entries read so
  // far, and reads the FAT sector of one that is not yet in.
  FatReader reader;
  reader.Start(volume.source(), layout, &model->fat);
  if (model->fat.size() < static_cast<std::size_t>(layout.clusterCount) + 2) {
    // A FAT too short for the data region: the clusters it has no entry for
    // cannot be allocated, so the model ends where the FAT does.
    std::string text = "the FAT has entries for ";
    text += std::to_string(model->fat.size() < 2 ? 0 : model->fat.size() - 2);
    text += " of ";
    text += std::to_string(layout.clusterCount);
    text += " clusters";
    model->walkErrors.push_back(std::move(text));
    layout.clusterCount =
        static_cast<std::uint32_t>(model->fat.size() < 2 ? 0 : model->fat.size() - 2);
  }
  view.UseFatEntries(&reader);
  // Every directory is listed first, on a few threads; the nodes are then
  // put together here in the walk's own order, as if each directory were
  // listed when the walk comes to it.
  DirectoryLister lister;
  lister.ListAll(
      view, listingThreads == 0 ? WorkerCount() : listingThreads,
      [&](std::uint64_t done) {
        if (progress) {
          // Out of the clusters in use once the FAT is in, of all until then.
          const std::uint64_t total = reader.Done() ? reader.ClustersInUse() : layout.clusterCount;
          progress(done < total ? done : total, total);
        }
      },
      volume.codePage());

  // Directories to take: (node, first cluster); the root is (kNoParent, 0).
  // A node's name is its own, its path put together only when printed; the
  // FAT16 root has no node, so the names of its entries start with "/".
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
  pending.emplace_back(kNoParent, 0);
  std::unordered_set<std::uint32_t> listed;
  if (layout.FatBits() == 32) {
    model->AddNode("/", layout.rootCluster, 0, true);
    listed.insert(layout.rootCluster);
    pending.back().first = 0;
  }
  std::string rooted;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> children;
  while (!pending.empty()) {
    const std::uint32_t parent = pending.back().first;
    const std::uint32_t first = pending.back().second;
    pending.pop_back();
    children.clear();
    Listing* listing = lister.Find(first);
    if (listing == nullptr) {
      continue;  // not reached: every directory the walk takes was listed
    }
    // The nodes keep the listing's names where they are; the entries of the
    // FAT16 root get "/" in front, in the model's own block.
    const auto block = static_cast<std::uint32_t>(model->nameBlocks.size());
    if (parent != kNoParent) {
      model->nameBlocks.push_back(std::move(listing->names));
    }
    // The listing's nodes are added in its order, from this index on.
    const std::size_t firstNode = model->nodes.size();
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
        if (!listed.insert(entry.firstCluster).second) {
          std::string text = NodePath(*model, index);
          text += ": leads back to a directory already listed";
          model->walkErrors.push_back(std::move(text));
        } else {
          children.emplace_back(static_cast<std::uint32_t>(index), entry.firstCluster);
        }
      }
    }
    if (!listing->whole) {
      std::string text = parent == kNoParent ? std::string("/") : NodePath(*model, parent);
      text += ": ";
      text += listing->reason;
      model->walkErrors.push_back(std::move(text));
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
  return true;
}

}  // namespace fatextents::tool
