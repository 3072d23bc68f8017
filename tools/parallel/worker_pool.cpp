// A pool of threads that serve one batch of items after another.
#include "parallel/worker_pool.h"

#include <system_error>
#include <utility>

namespace fatextents::tool {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return next_ >= count_ && active_ == 0; });
    stopping_ = true;
  }
  work_.notify_all();
  for (Thread& thread : threads_) {
    thread.Join();
  }
}

void WorkerPool::Post(std::size_t count, std::function<void(std::size_t)> item) {
  if (threads_.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      try {
        item(i);
      } catch (...) {
        if (!failure_) {
          failure_ = std::current_exception();
        }
      }
    }
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    item_ = std::move(item);
    count_ = count;
    next_ = 0;
  }
  work_.notify_all();
}

void WorkerPool::Wait() {
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return next_ >= count_ && active_ == 0; });
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void WorkerPool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || next_ < count_; });
    if (next_ >= count_) {
      return;  // stopping, and nothing left
    }
    const std::size_t i = next_++;
    ++active_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      item_(i);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) {
      failure_ = failure;
    }
    if (--active_ == 0 && next_ >= count_) {
      idle_.notify_all();
    }
  }
}

}  // namespace fatextents::tool
