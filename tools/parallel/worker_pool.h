// Threads started once and handed one batch of items after another: for a
// step that shares many short batches among the same workers while the
// calling thread does other work, where starting threads for every batch
// would cost more than the batch.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "parallel/thread.h"

namespace fatextents::tool {

class WorkerPool {
 public:
  // Starts up to threads threads (fewer when the system starts no more);
  // with none, Post does the items itself.
  explicit WorkerPool(unsigned threads);
  // Waits for the batch under way, then stops and joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls item(i) for every i in [0, count) on the pool's threads and
  // returns at once (or, without threads, once every call returned). item
  // must stay valid until Wait. One batch at a time: Wait before the next.
  void Post(std::size_t count, std::function<void(std::size_t)> item);
  // Returns once every item of the batch returned; then throws what an
  // item threw (the first), if any.
  void Wait();

 private:
  void Serve();

  std::vector<Thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_;  // a batch was posted, or the pool stops
  std::condition_variable idle_;  // the last item of a batch returned
  std::function<void(std::size_t)> item_;
  std::size_t count_ = 0;   // items of the batch
  std::size_t next_ = 0;    // the next item to take
  std::size_t active_ = 0;  // items taken and not yet returned
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace fatextents::tool
