// Running a piece of a test on a thread narrowed to a few CPUs, as taskset
// narrows a process: the thread's affinity mask is what WorkerCount reads,
// and the threads it starts inherit it. The test's own thread keeps its mask.
#pragma once

#include <sched.h>

#include <functional>
#include <thread>
#include <vector>

namespace fatextents::tool::cpu_mask {

// The CPUs the calling thread may run on, in rising order.
inline std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) {
        cpus.push_back(cpu);
      }
    }
  }
  return cpus;
}

// Runs body on a new thread allowed only the first `count` CPUs of the
// calling thread's mask, and waits for it. False, with body not run, when
// the mask has fewer CPUs or cannot be set.
inline bool RunOnCpus(std::size_t count, const std::function<void()>& body) {
  const std::vector<int> cpus = AllowedCpus();
  if (cpus.size() < count) {
    return false;
  }
  bool ran = false;
  std::thread thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < count; ++i) {
      CPU_SET(cpus[i], &set);
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      return;
    }
    ran = true;
    body();
  });
  thread.join();
  return ran;
}

}  // namespace fatextents::tool::cpu_mask
