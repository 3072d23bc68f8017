// The tool's parked threads.
#include "parallel/parked_threads.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "parallel/thread.h"

namespace fatextents::tool {

namespace {

// One parked thread's place: the work handed to it and the mask to run it
// with.
struct Slot {
  std::mutex mutex;
  std::condition_variable handed;
  std::function<void()> work;  // empty while the thread waits
  cpu_set_t mask{};            // the mask of the thread that handed work
  cpu_set_t current{};         // the thread's own
  bool hasMask = false;
};

class Parking {
 public:
  bool Run(std::function<void()> work) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    const bool hasMask = sched_getaffinity(0, sizeof mask, &mask) == 0;
    Slot* slot = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        slot = idle_.back();
        idle_.pop_back();
      }
    }
    if (slot != nullptr) {
      {
        const std::lock_guard<std::mutex> lock(slot->mutex);
        slot->work = std::move(work);
        slot->mask = mask;
        slot->hasMask = hasMask;
      }
      slot->handed.notify_one();
      return true;
    }
    // A new thread, with its first work: it starts on this thread's mask.
    auto fresh = std::make_unique<Slot>();
    fresh->work = std::move(work);
    fresh->current = mask;
    Slot* const place = fresh.get();
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      slots_.reserve(slots_.size() + 1);
      threads_.reserve(threads_.size() + 1);
      threads_.emplace_back([this, place] { Serve(place); });
    } catch (const std::system_error&) {
      return false;
    }
    slots_.push_back(std::move(fresh));
    return true;
  }

  std::size_t Parked() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
  }

 private:
  [[noreturn]] void Serve(Slot* slot) {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock<std::mutex> lock(slot->mutex);
        slot->handed.wait(lock, [slot] { return static_cast<bool>(slot->work); });
        work = std::exchange(slot->work, nullptr);
        if (slot->hasMask && !CPU_EQUAL(&slot->mask, &slot->current)) {
          // Advice only: a thread left on its mask runs all the same.
          if (sched_setaffinity(0, sizeof slot->mask, &slot->mask) == 0) {
            slot->current = slot->mask;
          }
        }
      }
      work();
      work = nullptr;
      const std::lock_guard<std::mutex> lock(mutex_);
      idle_.push_back(slot);
    }
  }

  std::mutex mutex_;
  std::vector<Slot*> idle_;
  std::vector<std::unique_ptr<Slot>> slots_;
  // Never joined: the threads wait until the process ends.
  std::vector<Thread> threads_;
};

// Never destroyed: parked threads wait on it to the end of the process.
Parking*& TheParking() {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): never deleted, on purpose
  static Parking* parking = new Parking();
  return parking;
}

// A child of fork has none of the parent's threads; the parent's parking,
// whose lock another thread may have held at the fork, is left as it is.
void ForgetParkedThreads() {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): never deleted, on purpose
  TheParking() = new Parking();
}

}  // namespace

bool RunOnParkedThread(std::function<void()> work) {
  static const int forkHandled = pthread_atfork(nullptr, nullptr, ForgetParkedThreads);
  (void)forkHandled;
  return TheParking()->Run(std::move(work));
}

std::size_t ParkedThreadCount() { return TheParking()->Parked(); }

}  // namespace fatextents::tool
