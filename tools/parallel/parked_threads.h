// Threads kept once their work is done, for the next piece of work of the
// tool's: a thread takes 40 to 100 microseconds to start here, and as long
// again to end and be joined, about 0.3 ms of a report of 30,000 files
// whose listing, nodes and analysis each start and join their helpers. A
// thread started here runs its work, then waits, parked, for the next.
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
