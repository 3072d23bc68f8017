// Batches of items on the parked helper threads.
#include "parallel/worker_pool.h"

#include <algorithm>
#include <utility>

namespace fatextents::tool {

// Runs item(0) to item(count - 1) on helpers that draw indices from one shared counter. Wait must
// end a batch before the next Post, which overwrites item_ and count_ without a lock.
void WorkerPool::Post(std::size_t count, std::function<void(std::size_t)> item) {
  item_ = std::move(item);
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  const std::size_t helpers = std::min<std::size_t>(threads_, count);
  std::size_t started = 0;
  while (started < helpers && helpers_.Start([this] { Serve(); })) {
    ++started;
  }
  // With no helper started, the caller does the whole batch before Post returns.
  if (started == 0) {
    Serve();
  }
}

void WorkerPool::Wait() {
  helpers_.Join();
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Emptied here, so that a later batch doesn't rethrow it.
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void WorkerPool::Serve() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= count_) {
      return;
    }
    try {
      item_(i);
    } catch (...) {
      // A throwing item doesn't stop the loop: the remaining items still run.
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) {
        failure_ = std::current_exception();
      }
    }
  }
}

}  // namespace fatextents::tool
