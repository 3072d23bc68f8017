// One batch of items after another handed to helpers while the calling
// thread does other work: the fourth shape of the parallel room, on its
// parked threads (HelperThreads, workers.h), for a step that posts many
// short batches; a parked thread wakes sooner than a new one starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

#include "parallel/workers.h"

namespace fatextents::tool {

class WorkerPool {
 public:
  // Up to threads helpers per batch; with none, Post does the items itself.
  explicit WorkerPool(unsigned threads) : threads_(threads) {}
  // Waits for the batch under way.
  ~WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls item(i) for every i in [0, count) on helpers and returns at once
  // (or, without threads or where none can be had, once every call
  // returned). item must stay valid until Wait. One batch at a time: Wait
  // before the next.
  void Post(std::size_t count, std::function<void(std::size_t)> item);
  // Returns once every item of the batch returned; then throws what an
  // item threw (the first), if any.
  void Wait();

 private:
  // Takes items until none is left.
  void Serve();

  unsigned threads_;
  std::function<void(std::size_t)> item_;
  std::size_t count_ = 0;             // items of the batch
  std::atomic<std::size_t> next_{0};  // the next item to take
  std::mutex mutex_;                  // of failure_
  std::exception_ptr failure_;
  HelperThreads helpers_;  // last: waited for before the rest goes
};

}  // namespace fatextents::tool
