// How many threads the walk and the analysis share their work among: a few,
// as both are bound by copies from the page cache and by memory well before
// many cores help.
#pragma once

#include <algorithm>
#include <thread>

namespace fatextents::tool {

inline unsigned WorkerThreads() {
  constexpr unsigned kMostThreads = 4;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(cores, kMostThreads);
}

}  // namespace fatextents::tool
