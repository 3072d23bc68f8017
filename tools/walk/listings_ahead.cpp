// Listing the next directories of a walk on a few threads.
#include "walk/listings_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

#include "parallel/spin_wait.h"
#include "parallel/workers.h"
#include "walk/directory_walk.h"

namespace fatextents::tool {

ListingsAhead::ListingsAhead(const fatview::Volume& view, const fatview::CodePage& codePage,
                             unsigned helpers, std::size_t window, bool listDeleted)
    : views_(std::max(helpers, 1u), view),
      window_(window),
      claims_(std::size_t{view.geometry().clusterCount} + 2) {
  lister_.Prepare(view, codePage);
  if (listDeleted) {
    lister_.ListDeleted();
  }
  spin_ = CpusToSpareForSpinning(std::max(helpers, 1u));
  for (fatview::Volume& own : views_) {
    if (!helpers_.Start([this, &own] { Run(own); })) {
      break;  // the walk lists what no helper takes
    }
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

void ListingsAhead::Ahead(std::span<const WalkedDirectory> pending) {
  std::size_t queued = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // From the next one back, as long as the window has room; those queued
    // before are further ahead than these, so these go to the queue's end,
    // the next one last.
    const std::size_t end = queue_.size();
    for (auto at = pending.rbegin(); at != pending.rend() && slots_.size() < window_; ++at) {
      if (at->first == 0 || slots_.contains(at->first)) {
        continue;  // the root is listed by the walk
      }
      slots_.try_emplace(at->first);
      queue_.push_back(at->first);
      ++queued;
    }
    std::reverse(queue_.begin() + static_cast<std::ptrdiff_t>(end), queue_.end());
    queued_.store(queue_.size(), std::memory_order_release);
  }
  if (queued > 0) {
    work_.notify_all();
  }
}

std::unique_ptr<Listing> ListingsAhead::Take(std::uint32_t first) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto found = slots_.find(first);
  if (found == slots_.end()) {
    return nullptr;
  }
  if (!found->second.started) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), first));
    queued_.store(queue_.size(), std::memory_order_release);
    slots_.erase(found);
    return nullptr;
  }
  // Only this thread erases slots: the slot stays where it is meanwhile.
  const Slot& slot = found->second;
  if (!slot.done.load(std::memory_order_acquire)) {
    lock.unlock();
    if (spin_) {
      SpinWait([&slot] { return slot.done.load(std::memory_order_acquire); });
    }
    lock.lock();
  }
  done_.wait(lock, [&slot] { return slot.done.load(std::memory_order_relaxed); });
  std::unique_ptr<Listing> listing = std::move(found->second.listing);
  slots_.erase(found);
  return listing;
}

void ListingsAhead::Run(fatview::Volume& view) {
  // Each thread lists through a copy of the view of its own, which keeps a
  // FAT sector of its own.
  std::vector<std::uint32_t> found;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty() && !stopping_) {
      lock.unlock();
      if (spin_) {
        SpinWait([this] {
          return queued_.load(std::memory_order_acquire) != 0 ||
                 stopping_.load(std::memory_order_relaxed);
        });
      }
      lock.lock();
    }
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      return;
    }
    const std::uint32_t first = queue_.back();
    queue_.pop_back();
    queued_.store(queue_.size(), std::memory_order_release);
    slots_[first].started = true;
    lock.unlock();
    std::unique_ptr<Listing> listing;
    try {
      listing = std::make_unique<Listing>();
      const ChainPart part = ClaimDirectoryChain(
          view, first, [this](std::uint32_t c) { return claims_.ClaimAtomically(c); });
      found.clear();
      std::uint64_t done = 0;
      lister_.ListOne(view, first, part, *listing, found, done);
    } catch (const std::bad_alloc&) {
      listing.reset();  // the walk lists it itself, and meets the same want
    }
    lock.lock();
    Slot& slot = slots_[first];
    slot.listing = std::move(listing);
    slot.done.store(true, std::memory_order_release);
    done_.notify_all();
  }
}

}  // namespace fatextents::tool
