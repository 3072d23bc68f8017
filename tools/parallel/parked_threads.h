// Threads kept once their work is done, for the next piece of work of the
// tool's: starting a thread and joining it cost more than a small report's
// listing, nodes and analysis each gain from their helpers (docs/
// performance.md, parked helper threads). A thread started here runs its
// work, then waits, parked, for the next.
#pragma once

#include <cstddef>
#include <functional>

namespace fatextents::tool {

// Runs work on a parked thread, or on a new one (started as Thread starts
// it) where none is parked, and returns at once; the thread runs with the
// calling thread's affinity mask and parks again when work returns. False,
// with work not run, when no thread can be started. work must not throw:
// what it throws ends the process, as on any thread. Parked threads wait
// until the process ends; a child process of fork starts with none.
bool RunOnParkedThread(std::function<void()> work);

// The threads parked now, waiting for work.
std::size_t ParkedThreadCount();

}  // namespace fatextents::tool
