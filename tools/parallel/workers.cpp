// Starting, joining and counting the tool's threads.
#include "parallel/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "parallel/parked_threads.h"

namespace fatextents::tool {

// Settles how many threads a step may use and runs work on helper threads beside the caller.
// WorkerCount starts from the affinity mask or, failing that, the hardware count, then applies
// either FATEXTENTS_THREADS or the idle-CPU cap that CapWorkersForLoad leaves in a process-wide
// atomic, so a cap touches only counts asked for after it. HelperThreads counts running works
// under its mutex and holds the first exception until Join takes it. RunOnWorkers and
// BackgroundTask build on that.
unsigned CpusInAffinityMask() {
  // A mask of the fixed size covers 1,024 CPUs; a machine with more needs a
  // larger one, tried until the kernel takes it.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) {
      return 0;
    }
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) {
      return static_cast<unsigned>(count);
    }
    if (errno != EINVAL) {
      return 0;
    }
  }
  return 0;
}

namespace {

// 0: no cap.
std::atomic<unsigned> idleCap{0};

}  // namespace

// With 8 CPUs and "0.50 0.40 0.30 3/266 1234", two others are runnable and the result is 6. With 2
// CPUs and 9 runnable it is 1, as 0 is kept for a line that cannot be read.
unsigned IdleCpus(unsigned cpus, std::string_view loadavg) {
  // The fourth field: runnable tasks, a slash, every task.
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) {
      return 0;
    }
    ++at;
  }
  unsigned runnable = 0;
  bool any = false;
  for (; at < loadavg.size() && loadavg[at] >= '0' && loadavg[at] <= '9'; ++at) {
    runnable = runnable * 10 + static_cast<unsigned>(loadavg[at] - '0');
    any = true;
    // Checked after each digit, so the next multiplication by ten cannot overflow 32 bits.
    if (runnable > (1u << 24)) {
      return 0;
    }
  }
  if (!any || at >= loadavg.size() || loadavg[at] != '/') {
    return 0;
  }
  const unsigned others = runnable > 0 ? runnable - 1 : 0;
  return cpus > others ? cpus - others : 1;
}

void CapWorkersToIdleCpus() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  if (!std::getline(in, line)) {
    // An earlier cap stays in force here, whereas a malformed line stores 0 and lifts it.
    return;
  }
  CapWorkersForLoad(line);
}

void CapWorkersForLoad(std::string_view loadavg) {
  const unsigned cpus = std::thread::hardware_concurrency();
  idleCap.store(IdleCpus(cpus == 0 ? 1 : cpus, loadavg), std::memory_order_relaxed);
}

unsigned WorkerCount(unsigned most) {
  unsigned cpus = CpusInAffinityMask();
  if (cpus == 0) {
    cpus = std::thread::hardware_concurrency();
  }
  unsigned workers = cpus == 0 ? 1 : std::min(cpus, std::max(most, 1u));
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing here sets the environment
  if (const char* cap = std::getenv("FATEXTENTS_THREADS"); cap != nullptr) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(cap, &end, 10);
    // Zero, an empty value or trailing text such as "4x" is ignored. The minimum is taken before
    // narrowing, so a huge N is not cut short, and N can lower the count but not raise it.
    if (end != cap && *end == '\0' && n >= 1) {
      // Named by the user: whatever the load.
      return static_cast<unsigned>(std::min<unsigned long>(n, workers));
    }
  }
  if (const unsigned cap = idleCap.load(std::memory_order_relaxed); cap != 0) {
    workers = std::min(workers, cap);
  }
  return workers;
}

HelperThreads::~HelperThreads() {
  std::unique_lock<std::mutex> lock(mutex_);
  Wait(lock);
}

void HelperThreads::Wait(std::unique_lock<std::mutex>& lock) {
  done_.wait(lock, [this] { return running_ == 0; });
}

bool HelperThreads::Start(const std::function<void()>& work) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the hand-over: a quick work could otherwise finish and decrement first, or a
    // wait see 0 with the work still to come.
    ++running_;
  }
  bool started = false;
  try {
    started = RunOnParkedThread([this, copy = work]() mutable {
      std::exception_ptr failure;
      {
        // Gone before the work counts as returned: what it holds may refer
        // to the caller's state.
        const std::function<void()> job = std::move(copy);
        try {
          job();
        } catch (...) {
          failure = std::current_exception();
        }
      }
      // Told under the lock: once it is released, Join may return and this
      // object go.
      const std::lock_guard<std::mutex> lock(mutex_);
      if (failure && !failure_) {
        failure_ = failure;
      }
      --running_;
      done_.notify_all();
    });
  } catch (const std::bad_alloc&) {
    started = false;
  }
  if (!started) {
    const std::lock_guard<std::mutex> lock(mutex_);
    --running_;
  }
  return started;
}

void HelperThreads::Join() {
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    Wait(lock);
    // Taking the failure out means a second Join does not throw it again.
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
      // If helper 2 of 4 workers cannot start, only indexes 0 and 1 run, so work must not rely on
      // every index being called.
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
    // A helper's exception counts only when the caller's own call returned normally.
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
