// The lock held while a shared table is built, which happens once per table
// in a process: a flag spun on, since the Windows toolchain's thread model
// offers no std::mutex and the wait is as short as one build.
#pragma once

#include <atomic>

namespace fatextents::fatview {

class BuildLock {
 public:
  explicit BuildLock(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~BuildLock() { flag_.clear(std::memory_order_release); }
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;

 private:
  std::atomic_flag& flag_;
};

}  // namespace fatextents::fatview
