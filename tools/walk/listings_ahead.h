// The listing of a walk's directories on a few threads, in the order the
// walk takes them: the walk's own thread and helpers list the directories
// it takes next, and each helper queues the directories its listing found,
// so that the helpers run ahead of the walk through the whole tree, a
// window of bytes of listings done and not taken at most, and the memory
// does not grow with the tree: how every walk of the command lists
// (`report`, `map`, `files`; docs/performance.md, "One listing strategy").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fatview/volume.h"
#include "model/cluster_bits.h"
#include "parallel/workers.h"
#include "treewalk/tree_walk.h"
#include "walk/directory_lister.h"

namespace fatextents::tool {

using treewalk::WalkedDirectory;

// The window of the listings ahead: room for the listings of hundreds of
// directories of a hundred entries, and a bound on what it holds whatever
// the tree.
inline constexpr std::size_t kListingWindowBytes = std::size_t{2} << 20;

class ListingsAhead {
 public:
  // Lists through lister's ListOne (its code page and whether it keeps 8.3
  // names) on up to helpers threads beside the walk's, started once the
  // walk has found kDirectoriesForHelpers directories (a small volume
  // starts none; helpers 0: none), each through a copy of view made here,
  // whose FAT entries must allow reads from several threads at once. The
  // helpers stop taking directories while the listings done and not taken
  // hold windowBytes or more. view and lister must outlive this object.
  ListingsAhead(const fatview::Volume& view, const DirectoryLister& lister, unsigned helpers,
                std::size_t windowBytes);
  ~ListingsAhead();
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  // The directories the walk takes next, the next one last, after it took
  // one: when the walk listed that one itself (WalkListed), its children at
  // the end, which no listing ahead found, are queued in its place.
  void Ahead(std::span<const WalkedDirectory> pending);

  // The listing of the directory with that first cluster, on the walk's
  // thread, once it is done: while a helper lists it, the walk lists
  // directories queued next meanwhile, or waits. nullptr when no listing
  // found it or none took it yet (the walk lists it itself then, sooner
  // than it would wait), or when its listing ran out of memory. Each
  // cluster of a directory chain is listed ahead at most once, whatever
  // the chains share: the listing says how much of its chain it read
  // (Listing::part), for the walk to compare with what its own order
  // allows. spent: the listing taken before, which the walk is done with:
  // freed on the thread that made it, when it lists next (the walk's own at
  // once), as a free on another thread's heap waits for that heap's lock.
  // What a sleeping helper's listings given back hold stays below what it
  // had in the window when it went to sleep.
  std::unique_ptr<Listing> Take(std::uint32_t first, std::unique_ptr<Listing> spent = nullptr);

  // The walk listed the directory it took last itself (none was listed
  // ahead, or that one read another part of its chain).
  void WalkListed() { walkListed_ = true; }

  // The most bytes that listings done and not taken held at once so far.
  std::size_t PeakHeld() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return peakHeld_;
  }

  // Directories found before the helpers start: fewer are listed by the
  // walk alone, sooner than a thread starts.
  static constexpr std::size_t kDirectoriesForHelpers = 16;

 private:
  // A directory's place in the walk's order: the numbers from first to
  // last, the first its own and the rest its subtree's, each child's a
  // share of them in on-disk order, so that the walk takes directories in
  // the order of their firsts (depth first, each directory before its
  // children, a subtree before the next sibling). Where a deep or wide tree
  // runs out of numbers, the children share their parent's next one, and
  // their order among themselves is lost: listed ahead all the same.
  struct Place {
    std::uint64_t first = 0;
    std::uint64_t last = ~std::uint64_t{0};
  };
  // kTaken: the walk came to it before any helper, and lists it itself.
  enum class State : std::uint8_t { kQueued, kListing, kDone, kTaken };
  struct Slot;
  using Child = std::pair<std::uint32_t, Slot*>;  // a first cluster and its slot
  struct Slot {
    // Set under the lock, but for kQueued to kTaken and looked at by the
    // walk without it.
    std::atomic<State> state{State::kQueued};
    Place place;
    std::unique_ptr<Listing> listing;
    std::size_t bytes = 0;  // of listing, counted in held_
    std::size_t maker = 0;  // the thread that listed it: its view's index
    // The slots its listing queued, for the walk to find without the lock.
    std::vector<Child> children;
  };

  void StartHelpers();
  void Run(fatview::Volume& view);
  // Lists the directory queued first in the walk's order through view, the
  // lock held on entry and on return, released meanwhile. False when the
  // queue held nothing to list.
  bool ListNext(std::unique_lock<std::mutex>& lock, fatview::Volume& view,
                std::vector<std::uint32_t>& found);
  // Queues each directory of firsts, the children in on-disk order of the
  // directory at parent, unless some listing found it before; under the
  // lock. Returns how many were queued; appends them to *children.
  std::size_t Queue(const Place& parent, std::span<const std::uint32_t> firsts,
                    std::vector<Child>* children);
  // On the walk's thread: the listing of a slot done, without the lock.
  std::unique_ptr<Listing> Collect(Slot& slot, std::uint32_t first);
  // On the walk's thread: a slot it is done with, erased with others under
  // the lock now and then, and the listing before given back with them.
  void Retire(std::uint32_t first, std::unique_ptr<Listing> spent, std::size_t maker);
  // On the walk's thread: a listing taken before, back to maker, the thread
  // that made it (freed here when that is the walk); under the lock when
  // locked, else kept until the next Retire takes it.
  void GiveBack(std::unique_ptr<Listing> spent, std::size_t maker, bool locked);
  // Wakes that many sleeping helpers, counted under the lock and woken
  // after it is released.
  void WakeHelpers(std::size_t helpers);
  // Under the lock, after queue_ or held_ changed.
  void Changed() {
    anyWork_.store(!queue_.empty() && held_.load(std::memory_order_relaxed) < window_,
                   std::memory_order_release);
  }

  // A copy of the view for each thread, the walk's first, made here before
  // any thread starts: the walk goes on using the view it was made from, and
  // a copy taken on a thread would read it while the walk writes it.
  std::vector<fatview::Volume> views_;
  const DirectoryLister& lister_;  // its ListOne, on every thread
  std::size_t window_;
  ClusterBits claims_;  // the clusters of the chains listed ahead, by every thread
  std::mutex mutex_;
  std::condition_variable work_;  // queued, room made, or stopping
  std::condition_variable done_;  // a listing done
  // Directories to list, a heap by place, the walk's next one on top: its
  // place's first number, and its first cluster. Those the walk came to
  // first stay until a helper takes them, and are passed over then.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> queue_;
  std::unordered_map<std::uint32_t, Slot> slots_;  // queued, listing or done, and not taken
  std::unordered_set<std::uint32_t> found_;        // every first cluster ever offered
  // Bytes of the listings done and not taken: added to under the lock,
  // taken from by the walk without.
  std::atomic<std::size_t> held_{0};
  std::size_t peakHeld_ = 0;  // the most held_ was
  // The walk's own, without the lock: the slots its listings queued, by
  // first cluster, for the directories it takes next; the slots it took
  // and the listings it is done with, until they go back under the lock.
  std::unordered_map<std::uint32_t, Slot*> known_;
  std::vector<std::uint32_t> retired_;
  // Given back without the lock, by the thread that made them.
  std::vector<std::pair<std::size_t, std::unique_ptr<Listing>>> spentByWalk_;
  std::size_t takenMaker_ = 0;  // of the listing the walk took last
  Place walkPlace_;             // of the directory the walk took last
  bool walkPlaceKnown_ = false;
  std::vector<std::uint32_t> walkFound_;  // what the walk's listings found
  std::vector<Child> walkChildren_;       // what Ahead queued
  std::vector<std::uint32_t> offered_;    // the walk's children, in on-disk order
  std::atomic<bool> stopping_{false};     // set under the lock, looked at without
  std::atomic<bool> anyWork_{false};  // a directory to list, and room: looked at without the lock
  bool spin_ = false;                 // waiting threads spin first (parallel/spin_wait.h)
  bool helpersStarted_ = false;
  bool walkListed_ = true;  // of the directory taken last
  // Given back by the walk, by the thread that made them, which frees them:
  // a free on another thread's heap waits for that heap's lock while its
  // thread lists, and had the walk and the helpers queue on the heaps'
  // locks (docs/performance.md, "One listing strategy").
  std::vector<std::vector<std::unique_ptr<Listing>>> spent_;
  std::size_t sleeping_ = 0;  // helpers waiting for work_
  bool walkWaiting_ = false;  // the walk waits for done_
  HelperThreads helpers_;     // on parked threads (parallel/workers.h); last: waited for first
};

}  // namespace fatextents::tool
