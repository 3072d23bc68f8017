// Listings of the directories a depth-first walk takes next, made on a few
// threads while the walk is busy with the entries of the one before: the
// walk then finds most of its directories listed, and only a window of them
// is held at a time, so that the memory does not grow with the tree.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "fatview/code_page.h"
#include "fatview/volume.h"
#include "model/cluster_bits.h"
#include "parallel/workers.h"
#include "treewalk/tree_walk.h"
#include "walk/directory_lister.h"

namespace fatextents::tool {

using treewalk::WalkedDirectory;

class ListingsAhead {
 public:
  // Lists on threads helpers threads (at least one) through copies of view,
  // whose FAT entries must allow reads from several threads at once, at most
  // window directories listed or being listed and not taken. 8.3 names are
  // decoded through codePage. view and codePage must outlive this object.
  // With listDeleted, the listings hold free entries too
  // (DirectoryLister::ListDeleted).
  ListingsAhead(const fatview::Volume& view, const fatview::CodePage& codePage, unsigned helpers,
                std::size_t window, bool listDeleted = false);
  ~ListingsAhead();
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  // The directories the walk takes next, the next one last: those of the
  // last ones not asked for yet are queued, as the window allows.
  void Ahead(std::span<const WalkedDirectory> pending);

  // The listing of the directory with that first cluster, once its listing
  // is done (waiting for one under way); nullptr when it was not asked for,
  // or not started yet (the walk lists it itself then, sooner than it would
  // wait). Each cluster of a directory chain is listed ahead at most once,
  // whatever the chains share: the listing says how much of its chain it
  // read (Listing::part), for the walk to compare with what its own order
  // allows.
  std::unique_ptr<Listing> Take(std::uint32_t first);

 private:
  struct Slot {
    bool started = false;
    std::atomic<bool> done{false};  // set under the lock, looked at without
    std::unique_ptr<Listing> listing;
  };

  void Run(fatview::Volume& view);

  // A copy of the view for each thread, made here before any thread starts:
  // the walk goes on using the view it was made from, and a copy taken on a
  // thread would read it while the walk writes it.
  std::vector<fatview::Volume> views_;
  DirectoryLister lister_;  // its ListOne, on every thread
  std::size_t window_;
  ClusterBits claims_;  // the clusters of the chains listed ahead, by every thread
  std::mutex mutex_;
  std::condition_variable work_;                   // a directory queued, or stopping
  std::condition_variable done_;                   // a listing done
  std::vector<std::uint32_t> queue_;               // first clusters to list, the next last
  std::unordered_map<std::uint32_t, Slot> slots_;  // asked for and not taken
  std::atomic<bool> stopping_{false};              // set under the lock, looked at without
  std::atomic<std::size_t> queued_{0};             // queue_.size(), looked at without the lock
  bool spin_ = false;      // waiting threads spin first (parallel/spin_wait.h)
  HelperThreads helpers_;  // on parked threads (parallel/workers.h); last: waited for first
};

}  // namespace fatextents::tool
