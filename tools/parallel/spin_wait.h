// The parallel room's spins, both for the listings ahead of the walk
// (walk/listings_ahead.h): waiting a moment for another thread without
// sleeping, where a thread put to sleep on a condition variable takes longer
// to wake than the work it waits for takes (a directory's listing; rows
// "files, listings ahead without the spin" in docs/performance.md), only
// where CPUs are to spare (CpusToSpareForSpinning), as spinning threads take
// CPUs from the others; and a lock tried a few microseconds before sleeping
// on it (LockSpinningFirst).
#pragma once

#include <chrono>
#include <mutex>

#include "parallel/workers.h"

namespace fatextents::tool {

// Whether threads that wait may spin: the step's threads (the caller and
// helpers helpers) take half of the CPUs of the affinity mask at most. The
// mask and not WorkerCount: a machine that is busy at the start already
// gave the step fewer helpers, and spinning off on a machine half busy made
// `files` slower by a tenth (docs/performance.md).
inline bool CpusToSpareForSpinning(unsigned helpers) {
  return CpusInAffinityMask() > 2 * (helpers + 1);
}

// A moment's pause in a spin.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();  // the core's other thread runs meanwhile
#endif
}

// Returns once ready() holds, or after a few listings' time: the caller
// then sleeps as it would have.
template <class Ready>
void SpinWait(const Ready& ready) {
  constexpr std::chrono::microseconds kSpinTime{200};
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (unsigned k = 1; !ready(); ++k) {
    SpinPause();
    if (k % 64 == 0 && std::chrono::steady_clock::now() >= until) {
      return;
    }
  }
}

// Takes lock's mutex (not held), trying for a few microseconds before
// sleeping on it, on any machine: a lock held for about a microsecond at a
// time, as the listings ahead hold theirs, where a thread that sleeps on it
// is woken by the one that unlocks, a system call and a switch for each.
// Why: docs/performance.md, "One listing strategy" (the lock that spins
// first).
inline void LockSpinningFirst(std::unique_lock<std::mutex>& lock) {
  constexpr unsigned kTries = 256;
  for (unsigned k = 0; k < kTries; ++k) {
    if (lock.try_lock()) {
      return;
    }
    SpinPause();
  }
  lock.lock();
}

}  // namespace fatextents::tool
