// Listing every directory of a volume on a few threads.
#include "walk/directory_lister.h"

#include <bit>
#include <utility>

#include "parallel/work_queue.h"
#include "walk/entry_names.h"

namespace fatextents::tool {

Listing* DirectoryLister::Find(std::uint32_t firstCluster) {
  const auto found = listings_.find(firstCluster);
  return found == listings_.end() ? nullptr : found->second.get();
}

void DirectoryLister::Prepare(const fatview::Volume& view, const fatview::CodePage& codePage) {
  codePage_ = &codePage;
  // Cluster sizes are powers of two, so a shift stands for a division per
  // file.
  clusterShift_ = static_cast<std::uint32_t>(std::countr_zero(view.geometry().ClusterBytes()));
  listings_.clear();
}

void DirectoryLister::ListAll(const fatview::Volume& view, unsigned workers,
                              const Progress& progress, const fatview::CodePage& codePage) {
  const fatview::Geometry& g = view.geometry();
  Prepare(view, codePage);
  bytesListed_.store(0, std::memory_order_relaxed);
  queued_.store(1, std::memory_order_relaxed);  // the root
  listed_.store(0, std::memory_order_relaxed);
  claims_ = std::make_unique<ClusterBits>(std::size_t{g.clusterCount} + 2);
  Listing* root = listings_.emplace(0, std::make_unique<Listing>()).first->second.get();
  const bool rootHasCluster = g.type == fatview::FatType::kFat32 && g.rootCluster != 0;
  if (rootHasCluster) {
    // The root's own cluster is the root: an entry that leads there leads
    // back, and is not listed again.
    listings_.emplace(g.rootCluster, nullptr);
  }

  // Helpers start once the volume has directories enough to be worth them.
  constexpr std::size_t kDirectoriesForHelpers = 16;
  WorkQueue<Pending> queue({Pending{0, root}});
  queue.Run(
      workers, kDirectoriesForHelpers,
      [&](unsigned worker) {
        // Each thread lists through a copy of the view, which keeps a FAT
        // sector of its own.
        return [this, copy = view, isCaller = worker == 0, &progress,
                firsts = std::vector<std::uint32_t>()](Pending& directory,
                                                       std::vector<Pending>& found) mutable {
          std::uint64_t done = 0;
          const fatview::Geometry& geometry = copy.geometry();
          ChainPart part;
          // The bytes the listing reads: the clusters its chain claimed.
          std::uint64_t bytes =
              static_cast<std::uint64_t>(geometry.rootDirSectors) * geometry.bytesPerSector;
          if (directory.first != 0 || geometry.type == fatview::FatType::kFat32) {
            std::uint64_t claimed = 0;
            part = ClaimDirectoryChain(
                copy, directory.first == 0 ? geometry.rootCluster : directory.first,
                [this, &claimed](std::uint32_t c) {
                  const bool fresh = claims_->ClaimAtomically(c);
                  claimed += fresh ? 1 : 0;
                  return fresh;
                });
            bytes = claimed << clusterShift_;
          }
          firsts.clear();
          ListOne(copy, directory.first, part, *directory.listing, firsts, done);
          for (const std::uint32_t first : firsts) {
            found.push_back(Pending{first, nullptr});
          }
          const std::uint64_t listedBytes =
              bytesListed_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
          const std::uint64_t listed = listed_.fetch_add(1, std::memory_order_relaxed) + 1;
          if (isCaller && progress) {
            const std::uint64_t queued = queued_.load(std::memory_order_relaxed);
            progress(listedBytes, queued > listed ? queued - listed : 0);
          }
        };
      },
      // Under the queue's lock: each first cluster is queued once, with its
      // listing made here.
      [this](Pending& directory) {
        auto [at, added] = listings_.try_emplace(directory.first);
        if (added) {
          at->second = std::make_unique<Listing>();
          directory.listing = at->second.get();
          queued_.fetch_add(1, std::memory_order_relaxed);
        }
        return added;
      });
  if (rootHasCluster) {
    listings_.erase(g.rootCluster);
  }
  if (progress) {
    // The helpers may have listed the last directories.
    progress(bytesListed_.load(std::memory_order_relaxed), 0);
  }
}

void DirectoryLister::ListOne(fatview::Volume& view, std::uint32_t first, const ChainPart& part,
                              Listing& listing, std::vector<std::uint32_t>& found,
                              std::uint64_t& done) const {
  const std::uint64_t clusterBytes = std::uint64_t{1} << clusterShift_;
  listing.part = part;
  if (part.limited && part.clusters == 0) {
    return;  // inside another directory's chain: nothing of it to read
  }
  fatview::ListingOptions options;
  options.maxClusters = part.limited ? part.clusters : 0;
  options.visitFree = listDeleted_;
  std::string raw;
  listing.whole = view.ListDirectory(
      first,
      [&](const fatview::DirEntry& entry) {
        if (entry.IsDotEntry() || entry.IsVolumeLabel()) {
          return true;
        }
        ListedEntry& listed = listing.entries.emplace_back();
        listed.nameOffset = listing.names.size();
        if (!AppendEntryName(entry, *codePage_, &listing.names, &raw)) {
          listing.rawNames.emplace_back(static_cast<std::uint32_t>(listing.entries.size() - 1),
                                        std::move(raw));
        }
        listed.nameLength = static_cast<std::uint32_t>(listing.names.size() - listed.nameOffset);
        if (keepShortNames_) {
          listing.shortNames.append(reinterpret_cast<const char*>(entry.name), kDirNameBytes);
        }
        if (keepStamps_) {
          listing.stamps.push_back(entry.stamps);
        }
        listed.firstCluster = entry.firstCluster;
        listed.size = entry.fileSize;
        listed.isDirectory = entry.IsDirectory();
        listed.deleted = entry.free;
        if (entry.free) {
          return true;  // its clusters are no longer its own
        }
        if (listed.isDirectory) {
          ++done;
          if (entry.firstCluster != 0) {
            found.push_back(entry.firstCluster);
            listing.directories.push_back(static_cast<std::uint32_t>(listing.entries.size() - 1));
          }
        } else {
          done += (entry.fileSize + clusterBytes - 1) >> clusterShift_;
        }
        return true;
      },
      &listing.reason, options);
  listing.entries.shrink_to_fit();
  listing.names.shrink_to_fit();
  listing.directories.shrink_to_fit();
}

}  // namespace fatextents::tool
