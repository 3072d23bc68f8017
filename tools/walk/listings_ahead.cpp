// Listing the next directories of a walk on a few threads.
#include "walk/listings_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

#include "walk/directory_walk.h"

namespace fatextents::tool {

ListingsAhead::ListingsAhead(const fatview::Volume& view, const fatview::CodePage& codePage,
                             unsigned helpers, std::size_t window)
    : view_(view), window_(window), claims_(std::size_t{view.geometry().clusterCount} + 2) {
  lister_.Prepare(view, codePage);
  for (unsigned k = 0; k < std::max(helpers, 1u); ++k) {
    threads_.emplace_back([this] { Run(); });
  }
}

ListingsAhead::~ListingsAhead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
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
      slots_.emplace(at->first, Slot{});
      queue_.push_back(at->first);
      ++queued;
    }
    std::reverse(queue_.begin() + static_cast<std::ptrdiff_t>(end), queue_.end());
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
    slots_.erase(found);
    return nullptr;
  }
  done_.wait(lock, [&] { return found->second.done; });
  std::unique_ptr<Listing> listing = std::move(found->second.listing);
  slots_.erase(found);
  return listing;
}

void ListingsAhead::Run() {
  // Each thread lists through a copy of the view, which keeps a FAT sector
  // of its own.
  fatview::Volume view = view_;
  std::vector<std::uint32_t> found;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      return;
    }
    const std::uint32_t first = queue_.back();
    queue_.pop_back();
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
    slot.done = true;
    done_.notify_all();
  }
}

}  // namespace fatextents::tool
