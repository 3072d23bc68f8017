// Starting, joining and counting the tool's threads.
#include "parallel/workers.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace fatextents::tool {

unsigned WorkerCount() {
  constexpr unsigned kMostThreads = 4;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(cores, kMostThreads);
}

HelperThreads::~HelperThreads() {
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

bool HelperThreads::Start(const std::function<void()>& work) {
  try {
    threads_.emplace_back([this, work] {
      try {
        work();
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) {
          failure_ = std::current_exception();
        }
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void HelperThreads::Join() {
  for (std::thread& thread : threads_) {
    thread.join();
  }
  threads_.clear();
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void RunOnWorkers(unsigned workers, const std::function<void(unsigned worker)>& work) {
  HelperThreads helpers;
  for (unsigned worker = 1; worker < workers; ++worker) {
    if (!helpers.Start([&work, worker] { work(worker); })) {
      break;
    }
  }
  std::exception_ptr failure;
  try {
    work(0);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    helpers.Join();
  } catch (...) {
    if (!failure) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void BackgroundTask::Start(const std::function<void()>& task) {
  if (!thread_.Start(task)) {
    task();
  }
}

}  // namespace fatextents::tool
