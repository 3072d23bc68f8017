// Listing every directory of a volume on a few threads.
#include "walk/directory_lister.h"

#include <bit>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace fatextents::tool {

Listing* DirectoryLister::Find(std::uint32_t firstCluster) {
  const auto found = listings_.find(firstCluster);
  return found == listings_.end() ? nullptr : found->second.get();
}

void DirectoryLister::ListAll(const fatview::Volume& view, unsigned workers,
                              const Progress& progress) {
  const fatview::Geometry& g = view.geometry();
  // Cluster sizes are powers of two, so a shift stands for a division per
  // file.
  clusterShift_ = static_cast<std::uint32_t>(std::countr_zero(g.ClusterBytes()));
  listings_.clear();
  queue_.clear();
  busy_ = 0;
  done_ = 0;
  failure_ = nullptr;
  listings_.emplace(0, std::make_unique<Listing>());
  const bool rootHasCluster = g.type == fatview::FatType::kFat32 && g.rootCluster != 0;
  if (rootHasCluster) {
    // The root's own cluster is the root: an entry that leads there leads
    // back, and is not listed again.
    listings_.emplace(g.rootCluster, nullptr);
  }
  queue_.push_back(0);

  view_ = &view;
  workers_ = workers;
  Work(view, progress ? &progress : nullptr, true);
  for (std::thread& thread : helpers_) {
    thread.join();
  }
  helpers_.clear();
  if (rootHasCluster) {
    listings_.erase(g.rootCluster);
  }
  if (failure_) {
    std::rethrow_exception(failure_);
  }
}

// Lists one directory into listing; found gets the first clusters its
// entries lead to, done the clusters they account for.
void DirectoryLister::ListOne(fatview::Volume& view, std::uint32_t first, Listing& listing,
                              std::vector<std::uint32_t>& found, std::uint64_t& done) const {
  const std::uint64_t clusterBytes = std::uint64_t{1} << clusterShift_;
  listing.whole = view.ListDirectory(
      first,
      [&](const fatview::DirEntry& entry) {
        if (entry.IsDotEntry() || entry.IsVolumeLabel()) {
          return true;
        }
        ListedEntry& listed = listing.entries.emplace_back();
        listed.nameOffset = listing.names.size();
        if (entry.longName.empty()) {
          listing.names += entry.CaseFlaggedShortName();
        } else {
          listing.names += entry.longName;
        }
        listed.nameLength = static_cast<std::uint32_t>(listing.names.size() - listed.nameOffset);
        listed.firstCluster = entry.firstCluster;
        listed.size = entry.fileSize;
        listed.isDirectory = entry.IsDirectory();
        if (listed.isDirectory) {
          ++done;
          if (entry.firstCluster != 0) {
            found.push_back(entry.firstCluster);
          }
        } else {
          done += (entry.fileSize + clusterBytes - 1) >> clusterShift_;
        }
        return true;
      },
      &listing.reason);
}

void DirectoryLister::StartHelpers() {
  std::size_t found = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    found = listings_.size();
  }
  constexpr std::size_t kDirectoriesForHelpers = 16;
  while (found >= kDirectoriesForHelpers && helpers_.size() + 1 < workers_) {
    try {
      helpers_.emplace_back([this] { Work(*view_, nullptr, false); });
    } catch (const std::system_error&) {
      workers_ = 0;  // no more threads: those there are list it all
    }
  }
}

void DirectoryLister::Work(fatview::Volume view, const Progress* progress, bool isCaller) {
  std::vector<std::uint32_t> found;
  for (;;) {
    std::uint32_t first = 0;
    Listing* listing = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || busy_ == 0; });
      if (queue_.empty()) {
        return;  // nothing left, and nothing being listed that could add more
      }
      first = queue_.back();
      queue_.pop_back();
      listing = listings_[first].get();
      ++busy_;
    }
    found.clear();
    std::uint64_t done = 0;
    std::exception_ptr failure;
    try {
      ListOne(view, first, *listing, found, done);
    } catch (...) {
      failure = std::current_exception();
    }
    std::uint64_t doneSoFar = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      try {
        for (const std::uint32_t cluster : found) {
          auto [at, added] = listings_.try_emplace(cluster);
          if (added) {
            at->second = std::make_unique<Listing>();
            queue_.push_back(cluster);
          }
        }
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        // Out of memory: everyone stops, and ListAll throws it.
        failure_ = failure;
        queue_.clear();
      }
      --busy_;
      done_ += done;
      doneSoFar = done_;
    }
    changed_.notify_all();
    if (progress != nullptr) {
      (*progress)(doneSoFar);
    }
    if (isCaller) {
      // The calling thread starts the helpers, once the volume has
      // directories enough to be worth them.
      StartHelpers();
    }
  }
}

}  // namespace fatextents::tool
