// The parallel room: the one way the tool shares work among threads. A step
// runs on the calling thread and on a few helper threads, WorkerCount() in
// all, and each worker is told its index, so that it writes only its own
// slot. A helper that cannot be started is no failure: the threads there
// are, the calling one at least, do its share. Three shapes: a loop over
// batches (parallel_for.h), a queue that grows as it is worked through
// (work_queue.h), and one task beside the calling thread (BackgroundTask,
// here). This header: the worker count and the threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace fatextents::tool {

// How many threads a parallel step shares its work among, the calling
// thread included: as many as the CPUs the calling thread may run on (its
// affinity mask, which taskset and cgroup cpusets narrow; the machine's
// count where the mask cannot be read), and a few at most, as the walk and
// the analysis are bound by copies from the page cache and by memory well
// before many cores help. 1 on a single CPU: then no step starts a thread.
// most is the few: 4 by default; a step that scales further takes more
// (the walk's listing and its chain walk take 8). After
// CapWorkersToIdleCpus, no more than the CPUs that were idle then, unless
// FATEXTENTS_THREADS=N (N >= 1) in the environment names the count: then
// at most N, whatever the load, for benchmarks that compare a
// single-threaded walk and for tests whose threads must not change with
// what else the machine runs.
unsigned WorkerCount(unsigned most = 4);

// Caps WorkerCount for the rest of the process at the CPUs idle now: the
// machine's CPUs less the tasks that are runnable besides this one
// (/proc/loadavg's fourth field), at least one. A machine kept busy by
// other processes gets one thread, which every threaded step then runs on
// the caller alone: helpers that wait for one another, and for a CPU, lose
// to one thread that does not (busy-machine rows, bench/busy_machine.py).
// `files` calls it at its start; report and map, whose helpers never wait
// for each other's work, keep their threads, which gain under load too.
// Nothing where the load cannot be read.
void CapWorkersToIdleCpus();
// The same for a line of /proc/loadavg; one that cannot be read (IdleCpus
// 0) lifts the cap.
void CapWorkersForLoad(std::string_view loadavg);

// The CPUs idle for a machine of cpus CPUs whose /proc/loadavg reads
// loadavg ("0.50 0.40 0.30 3/266 1234"), this process's task among the
// runnable ones: cpus less the others, at least 1; 0 when loadavg cannot
// be read.
unsigned IdleCpus(unsigned cpus, std::string_view loadavg);

// The CPUs the calling thread may run on, from its affinity mask; 0 when the
// mask cannot be read.
unsigned CpusInAffinityMask();

// The work one step starts beside the calling thread, each on a thread of
// its own: a parked one where there is one (parked_threads.h), else a new
// one, which parks when its work is done.
class HelperThreads {
 public:
  HelperThreads() = default;
  // Waits for every work started; what it threw is dropped.
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // Runs a copy of work on a thread of its own. False, with nothing run,
  // when no thread can be had.
  bool Start(const std::function<void()>& work);
  // Waits for every work started to return, then throws what one threw (the
  // first), if any.
  void Join();

 private:
  // Waits until no work started is running.
  void Wait(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable done_;  // a work returned
  std::size_t running_ = 0;
  std::exception_ptr failure_;  // the first exception a work threw
};

// Calls work(worker) on the calling thread (worker 0) and on up to
// workers - 1 helpers (1, 2, ...), and returns once every call returned.
// Starts none for workers <= 1; where a helper cannot be started, starts no
// more, and the calls there are share the work. Throws what a call threw
// (the calling thread's first), once every call returned.
void RunOnWorkers(unsigned workers, const std::function<void(unsigned worker)>& work);

// One task beside the calling thread: on a thread of its own, or, when none
// can be started, on the calling thread before Start returns.
class BackgroundTask {
 public:
  // Starts task; call once. Throws what task threw when it ran here.
  void Start(const std::function<void()>& task);
  // Waits for the task to end (at once when it ran in Start or never
  // started), then throws what it threw on its thread, if anything.
  void Wait() { thread_.Join(); }

 private:
  HelperThreads thread_;  // joined by its destructor
};

}  // namespace fatextents::tool
