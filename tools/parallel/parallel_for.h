// A loop over items 0 .. count - 1 shared among workers a batch at a time:
// each worker takes the next batch while there is one, so that a worker
// slowed by its items takes fewer of them, and none waits for another.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "parallel/workers.h"

namespace fatextents::tool {

// Calls body(worker, from, to) for every batch [from, to) of batch items
// (the last one maybe fewer) on RunOnWorkers(workers): the calling thread is
// worker 0. body returns false to stop the loop: no batch is taken after
// that, and those under way end as they do. A body that throws stops the
// loop the same way, and ParallelFor throws it once every worker stopped.
// True when every batch was done. A template, so that body is inline in the
// loop of each worker.
template <class Body>
bool ParallelFor(std::size_t count, std::size_t batch, unsigned workers, const Body& body) {
  const std::size_t step = std::max<std::size_t>(batch, 1);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  RunOnWorkers(workers, [&](unsigned worker) {
    for (;;) {
      const std::size_t from = next.fetch_add(1, std::memory_order_relaxed) * step;
      if (from >= count || stopped.load(std::memory_order_relaxed)) {
        return;
      }
      bool more = false;
      try {
        more = body(worker, from, std::min(count, from + step));
      } catch (...) {
        stopped.store(true, std::memory_order_relaxed);
        throw;
      }
      if (!more) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return !stopped.load(std::memory_order_relaxed);
}

}  // namespace fatextents::tool
