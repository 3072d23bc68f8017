// Listing a walk's directories on a few threads, ahead of it, in its order.
#include "walk/listings_ahead.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "parallel/spin_wait.h"

namespace fatextents::tool {

namespace {

// What a listing holds, as the window counts it.
std::size_t BytesOf(const Listing& listing) {
  std::size_t bytes = sizeof(Listing) + listing.entries.capacity() * sizeof(ListedEntry) +
                      listing.directories.capacity() * sizeof(std::uint32_t) +
                      listing.names.capacity() + listing.shortNames.capacity() +
                      listing.stamps.capacity() * sizeof(EntryStamps) + listing.reason.capacity();
  for (const auto& named : listing.rawNames) {
    bytes += sizeof(named) + named.second.capacity();
  }
  return bytes;
}

}  // namespace

ListingsAhead::ListingsAhead(const fatview::Volume& view, const DirectoryLister& lister,
                             unsigned helpers, std::size_t windowBytes)
    : views_(std::size_t{helpers} + 1, view),
      lister_(lister),
      window_(windowBytes),
      claims_(std::size_t{view.geometry().clusterCount} + 2),
      spent_(std::size_t{helpers} + 1) {
  spin_ = helpers > 0 && CpusToSpareForSpinning(helpers);
  // The root is the walk's: an entry that leads to it (or to the FAT32
  // root's own cluster) leads back, and is not listed ahead.
  found_.insert(0);
  if (view.geometry().type == fatview::FatType::kFat32) {
    found_.insert(view.geometry().rootCluster);
  }
}

ListingsAhead::~ListingsAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  // helpers_, the last member, waits for them before the rest goes.
}

void ListingsAhead::StartHelpers() {
  helpersStarted_ = true;
  for (std::size_t k = 1; k < views_.size(); ++k) {
    fatview::Volume& own = views_[k];
    if (!helpers_.Start([this, &own] { Run(own); })) {
      break;  // the walk lists what no helper takes
    }
  }
}

std::size_t ListingsAhead::Queue(const Place& parent, std::span<const std::uint32_t> firsts,
                                 std::vector<Child>* children) {
  if (firsts.empty()) {
    return 0;
  }
  // The numbers after the parent's own, shared in on-disk order.
  const std::uint64_t share = (parent.last - parent.first) / firsts.size();
  std::size_t queued = 0;
  for (std::size_t k = 0; k < firsts.size(); ++k) {
    // Offered once, queued or not.
    if (!found_.insert(firsts[k]).second) {
      continue;
    }
    Place place;
    if (share > 0) {
      place.first = parent.first + 1 + k * share;
      place.last = parent.first + (k + 1) * share;
    } else {
      place.first = parent.first == parent.last ? parent.last : parent.first + 1;
      place.last = place.first;
    }
    Slot& slot = slots_[firsts[k]];
    slot.place = place;
    children->emplace_back(firsts[k], &slot);
    queue_.emplace_back(place.first, firsts[k]);
    std::push_heap(queue_.begin(), queue_.end(), std::greater<>());
    ++queued;
  }
  return queued;
}

void ListingsAhead::Ahead(std::span<const WalkedDirectory> pending) {
  if (views_.size() == 1 || !walkListed_) {
    // No helpers, or the directory the walk took last was listed ahead,
    // whose listing queued its children.
    return;
  }
  bool start = false;
  std::size_t wakes = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    LockSpinningFirst(lock);
    // Those at the end that were not offered before are the children of
    // the directory the walk took last, the next one last; below them lie
    // those offered before.
    offered_.clear();
    for (auto at = pending.rbegin(); at != pending.rend() && !found_.contains(at->first); ++at) {
      offered_.push_back(at->first);
    }
    std::size_t queued = 0;
    if (walkPlaceKnown_) {
      walkChildren_.clear();
      queued = Queue(walkPlace_, offered_, &walkChildren_);
      known_.insert(walkChildren_.begin(), walkChildren_.end());
    } else {
      found_.insert(offered_.begin(), offered_.end());
    }
    Changed();
    wakes = std::min(queued, sleeping_);
    start = !helpersStarted_ && found_.size() >= kDirectoriesForHelpers;
  }
  WakeHelpers(wakes);
  if (start) {
    StartHelpers();
  }
}

std::unique_ptr<Listing> ListingsAhead::Take(std::uint32_t first, std::unique_ptr<Listing> spent) {
  walkListed_ = true;
  // Who made spent, before the listing taken now says who made it.
  const std::size_t spentMaker = std::exchange(takenMaker_, 0);
  const auto known = known_.find(first);
  if (known != known_.end()) {
    // Queued by a listing the walk took, or by the walk: found without the
    // lock, and most often done.
    Slot& slot = *known->second;
    known_.erase(known);
    State state = State::kQueued;
    if (slot.state.compare_exchange_strong(state, State::kTaken, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      walkPlace_ = slot.place;  // its place in the queue is passed over
      walkPlaceKnown_ = true;
      Retire(first, std::move(spent), spentMaker);
      return nullptr;
    }
    if (state == State::kDone) {
      std::unique_ptr<Listing> listing = Collect(slot, first);
      Retire(first, std::move(spent), spentMaker);
      return listing;
    }
  }
  if (spentMaker == 0) {
    spent.reset();  // made on this thread
  }
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  LockSpinningFirst(lock);
  const auto at = slots_.find(first);
  GiveBack(std::move(spent), spentMaker, true);
  if (at == slots_.end()) {
    // The root, whose place is the first; or one not offered ahead.
    walkPlace_ = Place{};
    walkPlaceKnown_ = first == 0;
    return nullptr;
  }
  // Elements of the map stay where they are while others come and go, and
  // only this thread erases them.
  Slot& slot = at->second;
  walkPlace_ = slot.place;
  walkPlaceKnown_ = true;
  if (slot.state.load(std::memory_order_relaxed) == State::kQueued) {
    slots_.erase(at);  // its place in the queue is passed over
    Changed();
    return nullptr;
  }
  while (slot.state.load(std::memory_order_relaxed) == State::kListing) {
    // A helper lists it: the walk lists the next ones meanwhile, as long as
    // the window has room, else waits.
    if (held_.load(std::memory_order_relaxed) < window_ && ListNext(lock, views_[0], walkFound_)) {
      continue;
    }
    lock.unlock();
    if (spin_) {
      SpinWait([&slot] { return slot.state.load(std::memory_order_acquire) == State::kDone; });
    }
    lock.lock();
    walkWaiting_ = true;
    done_.wait(lock,
               [&slot] { return slot.state.load(std::memory_order_relaxed) == State::kDone; });
    walkWaiting_ = false;
  }
  lock.unlock();
  std::unique_ptr<Listing> listing = Collect(slot, first);
  LockSpinningFirst(lock);
  slots_.erase(first);
  return listing;
}

std::unique_ptr<Listing> ListingsAhead::Collect(Slot& slot, std::uint32_t /*first*/) {
  std::unique_ptr<Listing> listing = std::move(slot.listing);
  takenMaker_ = slot.maker;
  walkListed_ = listing == nullptr;
  walkPlace_ = slot.place;
  walkPlaceKnown_ = true;
  known_.insert(slot.children.begin(), slot.children.end());
  // The helpers go on once a quarter of the window is free, a few
  // directories each rather than one at a time.
  const std::size_t low = window_ - window_ / 4;
  const std::size_t before = held_.fetch_sub(slot.bytes, std::memory_order_relaxed);
  if (before >= low && before - slot.bytes < low) {
    std::size_t wakes = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
      LockSpinningFirst(lock);
      Changed();
      wakes = sleeping_;
    }
    WakeHelpers(wakes);
  }
  return listing;
}

void ListingsAhead::GiveBack(std::unique_ptr<Listing> spent, std::size_t maker, bool locked) {
  if (spent == nullptr) {
    return;
  }
  if (maker == 0) {
    spent.reset();  // made on this thread
  } else if (locked) {
    spent_[maker].push_back(std::move(spent));
  } else {
    spentByWalk_.emplace_back(maker, std::move(spent));
  }
}

void ListingsAhead::Retire(std::uint32_t first, std::unique_ptr<Listing> spent, std::size_t maker) {
  retired_.push_back(first);
  GiveBack(std::move(spent), maker, false);
  constexpr std::size_t kRetiredAtOnce = 32;
  if (retired_.size() < kRetiredAtOnce) {
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  LockSpinningFirst(lock);
  for (const std::uint32_t done : retired_) {
    slots_.erase(done);
  }
  retired_.clear();
  for (auto& [owner, listing] : spentByWalk_) {
    spent_[owner].push_back(std::move(listing));
  }
  spentByWalk_.clear();
}

bool ListingsAhead::ListNext(std::unique_lock<std::mutex>& lock, fatview::Volume& view,
                             std::vector<std::uint32_t>& found) {
  if (queue_.empty()) {
    return false;
  }
  std::pop_heap(queue_.begin(), queue_.end(), std::greater<>());
  const std::uint32_t first = queue_.back().second;
  queue_.pop_back();
  Changed();
  const auto at = slots_.find(first);
  State state = State::kQueued;
  if (at == slots_.end() || !at->second.state.compare_exchange_strong(state, State::kListing,
                                                                      std::memory_order_acq_rel)) {
    return true;  // the walk came to it first, and lists it itself
  }
  Slot& slot = at->second;
  // This thread's listings given back, freed on its own heap.
  const auto maker = static_cast<std::size_t>(&view - views_.data());
  std::vector<std::unique_ptr<Listing>> spent;
  spent.swap(spent_[maker]);
  lock.unlock();
  spent.clear();
  std::unique_ptr<Listing> listing;
  found.clear();
  try {
    listing = std::make_unique<Listing>();
    const ChainPart part = ClaimDirectoryChain(
        view, first, [this](std::uint32_t c) { return claims_.ClaimAtomically(c); });
    std::uint64_t done = 0;
    lister_.ListOne(view, first, part, *listing, found, done);
  } catch (const std::bad_alloc&) {
    listing.reset();  // the walk lists it itself, and meets the same want
    found.clear();
  }
  const std::size_t bytes = listing != nullptr ? BytesOf(*listing) : 0;
  LockSpinningFirst(lock);
  slot.listing = std::move(listing);
  slot.bytes = bytes;
  slot.maker = maker;
  peakHeld_ = std::max(peakHeld_, held_.fetch_add(bytes, std::memory_order_relaxed) + bytes);
  std::size_t queued = 0;
  try {
    queued = Queue(slot.place, found, &slot.children);
  } catch (const std::bad_alloc&) {
    // What is not queued, the walk lists itself.
  }
  Changed();
  slot.state.store(State::kDone, std::memory_order_release);
  const bool wakeWalk = walkWaiting_;
  const std::size_t wakes = std::min(queued, sleeping_);
  if (wakeWalk || wakes > 0) {
    // Woken outside the lock, which a thread woken under it would wait
    // for at once.
    lock.unlock();
    if (wakeWalk) {
      done_.notify_one();
    }
    WakeHelpers(wakes);
    LockSpinningFirst(lock);
  }
  return true;
}

void ListingsAhead::WakeHelpers(std::size_t helpers) {
  // One helper for each directory queued, and none that sleeps no more
  // (counted under the lock): a wake of them all would have them queue up
  // on the lock.
  for (std::size_t k = helpers; k > 0; --k) {
    work_.notify_one();
  }
}

void ListingsAhead::Run(fatview::Volume& view) {
  std::vector<std::uint32_t> found;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto canList = [this] {
    return stopping_ || (held_.load(std::memory_order_relaxed) < window_ && !queue_.empty());
  };
  for (;;) {
    if (!canList()) {
      lock.unlock();
      if (spin_) {
        SpinWait([this] {
          return anyWork_.load(std::memory_order_acquire) ||
                 stopping_.load(std::memory_order_relaxed);
        });
      }
      lock.lock();
      ++sleeping_;
      work_.wait(lock, canList);
      --sleeping_;
    }
    if (stopping_) {
      return;
    }
    ListNext(lock, view, found);
  }
}

}  // namespace fatextents::tool
