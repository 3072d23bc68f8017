// A thread of the tool's own, started on another CPU than the thread that
// starts it. The scheduler puts a new thread on its parent's CPU often
// enough, and then one of the two waits for the other until the balancer
// moves one away: a wait of one to two milliseconds, longer than the FAT
// read or the listing it was meant to run beside. A thread started here is
// placed on one of the other CPUs of its parent's affinity mask, and then
// given back the whole mask, so that the scheduler may move it anywhere the
// parent could run.
#pragma once

#include <pthread.h>

#include <functional>

namespace fatextents::tool {

class Thread {
 public:
  Thread() = default;
  // Starts work on a new thread. Throws std::system_error when no thread
  // can be started (and std::bad_alloc). What work throws ends the process,
  // as it would on a std::thread: the callers catch it themselves.
  explicit Thread(std::function<void()> work);
  // Joins the thread, if it is still joinable.
  ~Thread();
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Joinable() const { return joinable_; }
  // Waits for the thread to end; nothing when it is not joinable.
  void Join();

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

}  // namespace fatextents::tool
