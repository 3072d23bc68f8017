// Listing a walk's directories on a few threads, ahead of it, in its order.
#include "walk/listings_ahead.h"

#include <algorithm>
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
                      listing.reason.capacity();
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
      claims_(std::size_t{view.geometry().clusterCount} + 2) {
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

std::size_t ListingsAhead::Queue(const std::string& parent, std::span<const std::uint32_t> firsts) {
  std::size_t queued = 0;
  const bool deep = parent.size() + kPlaceBytes > kMaxPlaceBytes;
  std::string place = parent;
  for (std::size_t k = 0; k < firsts.size(); ++k) {
    // Offered once, queued or not: the walk lists those not queued itself.
    if (!found_.insert(firsts[k]).second || deep) {
      continue;
    }
    place.resize(parent.size());
    for (std::size_t byte = kPlaceBytes; byte-- > 0;) {
      place.push_back(static_cast<char>((k >> (8 * byte)) & 0xFF));
    }
    Slot& slot = slots_[firsts[k]];
    slot.place = place;
    queue_.emplace(std::move(place), firsts[k]);
    place = parent;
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
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Those at the end that were not offered before are the children of
    // the directory the walk took last, the next one last; below them lie
    // those offered before.
    offered_.clear();
    for (auto at = pending.rbegin(); at != pending.rend() && !found_.contains(at->first); ++at) {
      offered_.push_back(at->first);
    }
    std::size_t queued = 0;
    if (walkPlaceKnown_) {
      queued = Queue(walkPlace_, offered_);
    } else {
      found_.insert(offered_.begin(), offered_.end());
    }
    Changed();
    WakeHelpers(queued);
    start = !helpersStarted_ && found_.size() >= kDirectoriesForHelpers;
  }
  if (start) {
    StartHelpers();
  }
}

std::unique_ptr<Listing> ListingsAhead::Take(std::uint32_t first, std::unique_ptr<Listing> spent) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto at = slots_.find(first);
  if (spent != nullptr) {
    spent_.push_back(std::move(spent));  // freed by a helper, whose heap it came from
  }
  walkListed_ = true;
  if (at == slots_.end()) {
    // The root, whose place is the first; or one not offered ahead.
    walkPlace_.clear();
    walkPlaceKnown_ = first == 0;
    return nullptr;
  }
  // Elements of the map stay where they are while others come and go, and
  // only this thread erases them.
  Slot& slot = at->second;
  walkPlace_ = slot.place;
  walkPlaceKnown_ = true;
  if (slot.state.load(std::memory_order_relaxed) == State::kQueued) {
    queue_.erase(slot.place);
    slots_.erase(at);
    Changed();
    return nullptr;
  }
  while (slot.state.load(std::memory_order_relaxed) == State::kListing) {
    // A helper lists it: the walk lists the next ones meanwhile, as long as
    // the window has room, else waits.
    if (held_ < window_ && ListNext(lock, views_[0], walkFound_)) {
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
  std::unique_ptr<Listing> listing = std::move(slot.listing);
  walkListed_ = listing == nullptr;
  // The helpers go on once a quarter of the window is free, a few
  // directories each rather than one at a time.
  const std::size_t low = window_ - window_ / 4;
  const bool wake = held_ >= low && held_ - slot.bytes < low;
  held_ -= slot.bytes;
  slots_.erase(at);
  Changed();
  if (wake) {
    WakeHelpers(sleeping_);
  }
  return listing;
}

bool ListingsAhead::ListNext(std::unique_lock<std::mutex>& lock, fatview::Volume& view,
                             std::vector<std::uint32_t>& found) {
  if (queue_.empty()) {
    return false;
  }
  const std::uint32_t first = queue_.begin()->second;
  queue_.erase(queue_.begin());
  Changed();
  Slot& slot = slots_.find(first)->second;  // the walk erases a slot with its place in the queue
  slot.state.store(State::kListing, std::memory_order_relaxed);
  std::vector<std::unique_ptr<Listing>> spent;
  spent.swap(spent_);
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
  lock.lock();
  slot.listing = std::move(listing);
  slot.bytes = bytes;
  held_ += bytes;
  peakHeld_ = std::max(peakHeld_, held_);
  std::size_t queued = 0;
  try {
    queued = Queue(slot.place, found);
  } catch (const std::bad_alloc&) {
    // What is not queued, the walk lists itself.
  }
  Changed();
  slot.state.store(State::kDone, std::memory_order_release);
  if (walkWaiting_) {
    done_.notify_one();
  }
  WakeHelpers(queued);
  return true;
}

void ListingsAhead::WakeHelpers(std::size_t directories) {
  // One helper for each directory queued, and none that sleeps no more: a
  // wake of them all would have them queue up on the lock.
  for (std::size_t k = std::min(directories, sleeping_); k > 0; --k) {
    work_.notify_one();
  }
}

void ListingsAhead::Run(fatview::Volume& view) {
  std::vector<std::uint32_t> found;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto canList = [this] { return stopping_ || (held_ < window_ && !queue_.empty()); };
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
