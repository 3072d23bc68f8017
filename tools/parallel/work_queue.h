// A queue of work that grows as it is worked through: each worker takes an
// item, does it, and queues the items it found; the workers stop once the
// queue is empty and none of them is busy with an item that could queue
// more. The directory listing's shape: a directory leads to directories.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "parallel/workers.h"

namespace fatextents::tool {

template <class Item>
class WorkQueue {
 public:
  // The first items, taken last first (as every item is: the queue is a
  // stack, so that the items an item found are done next).
  explicit WorkQueue(std::vector<Item> items)
      : pending_(std::move(items)), queued_(pending_.size()) {}

  // Does every item, and every item found from one, on the calling thread
  // (worker 0) and on up to workers - 1 helpers, which the calling thread
  // starts after one of its items once itemsForHelpers items were queued in
  // all (the first ones counted): a small queue is done by the calling
  // thread alone. Where a helper cannot be started, starts no more.
  //
  // makeWorker(worker) is called once on each worker's own thread and
  // returns what does items there, with the state it keeps for itself (a
  // copy of what it reads through): a callable doItem(Item& item,
  // std::vector<Item>& found) that appends to found the items it finds.
  // admit(Item& item) is called for each item found, under the queue's lock,
  // one call at a time, so that it may keep state without a lock of its own:
  // false drops the item (done or queued already), true queues it, which
  // admit may first fill in.
  //
  // Throws what makeWorker, doItem or admit threw (the first), once every
  // worker stopped; the queue is emptied at the throw, so that no worker
  // takes another item.
  template <class MakeWorker, class Admit>
  void Run(unsigned workers, std::size_t itemsForHelpers, const MakeWorker& makeWorker,
           const Admit& admit) {
    HelperThreads helpers;
    bool helpersStarted = workers <= 1;
    try {
      auto doItem = makeWorker(0u);
      std::vector<Item> found;
      std::size_t queued = 0;
      while (TakeAndDo(doItem, admit, found, &queued)) {
        if (!helpersStarted && queued >= itemsForHelpers) {
          helpersStarted = true;
          for (unsigned worker = 1; worker < workers; ++worker) {
            if (!helpers.Start(
                    [this, worker, &makeWorker, &admit] { Work(worker, makeWorker, admit); })) {
              break;
            }
          }
        }
      }
    } catch (...) {
      Fail(std::current_exception());
    }
    try {
      helpers.Join();
    } catch (...) {
      Fail(std::current_exception());
    }
    if (failure_) {
      std::rethrow_exception(failure_);
    }
  }

 private:
  template <class MakeWorker, class Admit>
  void Work(unsigned worker, const MakeWorker& makeWorker, const Admit& admit) {
    try {
      auto doItem = makeWorker(worker);
      std::vector<Item> found;
      std::size_t queued = 0;
      while (TakeAndDo(doItem, admit, found, &queued)) {
      }
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  // Takes an item, waiting while the queue is empty and a worker is busy;
  // does it outside the lock and queues what it found under it. False when
  // the queue is done. *queued: the items queued so far. An item that throws
  // empties the queue, and the worker goes on to find it empty.
  template <class DoItem, class Admit>
  bool TakeAndDo(DoItem& doItem, const Admit& admit, std::vector<Item>& found,
                 std::size_t* queued) {
    Item item{};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !pending_.empty() || busy_ == 0; });
      if (pending_.empty()) {
        return false;  // nothing left, and nothing being done that could add more
      }
      item = std::move(pending_.back());
      pending_.pop_back();
      ++busy_;
    }
    found.clear();
    std::exception_ptr failure;
    try {
      doItem(item, found);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure) {
        try {
          for (Item& next : found) {
            if (admit(next)) {
              pending_.push_back(std::move(next));
              ++queued_;
            }
          }
        } catch (...) {
          failure = std::current_exception();
        }
      }
      if (failure) {
        FailLocked(failure);
      }
      --busy_;
      *queued = queued_;
    }
    changed_.notify_all();
    return true;
  }

  void Fail(const std::exception_ptr& failure) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      FailLocked(failure);
    }
    changed_.notify_all();
  }
  void FailLocked(const std::exception_ptr& failure) {
    if (!failure_) {
      failure_ = failure;
    }
    pending_.clear();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> pending_;  // queued and not yet taken
  std::size_t queued_ = 0;     // items queued in all
  std::size_t busy_ = 0;       // items being done
  std::exception_ptr failure_;
};

}  // namespace fatextents::tool
