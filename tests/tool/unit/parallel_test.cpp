// The parallel helper: every item done once whatever the number of workers,
// each worker writing only its own slots, a stop or a throw seen by all, and
// a queue that grows while it is worked through. Run under ThreadSanitizer
// too.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "parallel/arena_room.h"
#include "parallel/parallel_for.h"
#include "parallel/parked_threads.h"
#include "parallel/thread.h"
#include "parallel/work_queue.h"
#include "parallel/worker_pool.h"
#include "parallel/workers.h"
#include "support/sanitizers.h"
#include "tool/cpu_mask.h"
#include "tool/process_threads.h"

namespace fatextents::tool {
namespace {

struct ForCase {
  const char* name;
  std::size_t count;
  std::size_t batch;
  unsigned workers;
};

class ParallelForTest : public ::testing::TestWithParam<ForCase> {};

TEST_P(ParallelForTest, EveryItemOnceInBatchesOfAtMostBatch) {
  const ForCase& c = GetParam();
  // Each item's own slot: which worker did it, and how often.
  std::vector<unsigned> doneBy(c.count, ~0u);
  std::vector<int> times(c.count, 0);
  const bool whole = ParallelFor(c.count, c.batch, c.workers,
                                 [&](unsigned worker, std::size_t from, std::size_t to) {
                                   EXPECT_LT(worker, std::max(c.workers, 1u));
                                   EXPECT_LT(from, to);
                                   EXPECT_LE(to - from, std::max<std::size_t>(c.batch, 1));
                                   EXPECT_EQ(from % std::max<std::size_t>(c.batch, 1), 0u);
                                   for (std::size_t i = from; i < to; ++i) {
                                     doneBy[i] = worker;
                                     ++times[i];
                                   }
                                   return true;
                                 });
  EXPECT_TRUE(whole);
  for (std::size_t i = 0; i < c.count; ++i) {
    ASSERT_EQ(times[i], 1) << "item " << i;
  }
  if (c.workers <= 1) {
    for (const unsigned worker : doneBy) {
      EXPECT_EQ(worker, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelForTest,
    ::testing::Values(ForCase{"NothingToDo", 0, 8, 4}, ForCase{"FewerItemsThanABatch", 5, 8, 4},
                      ForCase{"LastBatchShort", 1000, 64, 4},
                      ForCase{"OneWorkerDoesAllHere", 777, 10, 1},
                      ForCase{"NoWorkersIsOne", 50, 7, 0}, ForCase{"BatchOfZeroIsOne", 40, 0, 3},
                      ForCase{"ManyBatchesManyWorkers", 100000, 512, 4}),
    [](const ::testing::TestParamInfo<ForCase>& param) { return std::string(param.param.name); });

TEST(ParallelForStopTest, FalseStopsTheLoopForEveryWorker) {
  // One worker: nothing after the batch that said stop.
  std::vector<int> batches;
  EXPECT_FALSE(ParallelFor(100, 10, 1, [&](unsigned /*worker*/, std::size_t from, std::size_t) {
    batches.push_back(static_cast<int>(from / 10));
    return from < 30;
  }));
  EXPECT_EQ(batches, (std::vector<int>{0, 1, 2, 3}));

  // Several: the first batch stops them, so the others take at most the one
  // each had under way.
  std::atomic<int> taken{0};
  EXPECT_FALSE(ParallelFor(1000000, 1, 4, [&](unsigned /*worker*/, std::size_t from, std::size_t) {
    taken.fetch_add(1);
    return from != 0;
  }));
  EXPECT_LT(taken.load(), 1000000);
}

TEST(ParallelForStopTest, ThrowOnAHelperReachesTheCaller) {
  std::atomic<int> taken{0};
  EXPECT_THROW(ParallelFor(100000, 1, 4,
                           [&](unsigned worker, std::size_t from, std::size_t) {
                             taken.fetch_add(1);
                             if (worker != 0 || from == 5000) {
                               throw std::runtime_error("out of memory");
                             }
                             return true;
                           }),
               std::runtime_error);
  EXPECT_LT(taken.load(), 100000);
}

// A graph of items 0 .. kItems - 1: item n leads to 2n + 1 and 2n + 2 and
// back to its parent, so that every item but 0 is found more than once and
// admit must drop the repeats.
constexpr std::uint32_t kItems = 5000;

struct QueueResult {
  std::vector<int> times;        // per item
  std::vector<unsigned> doneBy;  // per item
  std::vector<int> workersMade;  // per worker index
};

QueueResult RunGraph(unsigned workers, std::size_t itemsForHelpers) {
  QueueResult result;
  result.times.assign(kItems, 0);
  result.doneBy.assign(kItems, ~0u);
  result.workersMade.assign(std::max(workers, 1u), 0);
  std::unordered_set<std::uint32_t> seen = {0};  // admit's own, under the queue's lock
  WorkQueue<std::uint32_t> queue({0});
  queue.Run(
      workers, itemsForHelpers,
      [&](unsigned worker) {
        ++result.workersMade[worker];
        return [&result, worker](std::uint32_t& item, std::vector<std::uint32_t>& found) {
          ++result.times[item];
          result.doneBy[item] = worker;
          for (const std::uint32_t next : {2 * item + 1, 2 * item + 2, (item - 1) / 2}) {
            if (next < kItems) {
              found.push_back(next);
            }
          }
        };
      },
      [&](std::uint32_t& item) { return seen.insert(item).second; });
  return result;
}

TEST(WorkQueueTest, EveryItemFoundIsDoneOnce) {
  for (const unsigned workers : {1u, 2u, 4u}) {
    const QueueResult r = RunGraph(workers, 16);
    for (std::uint32_t i = 0; i < kItems; ++i) {
      ASSERT_EQ(r.times[i], 1) << "item " << i << " with " << workers << " workers";
      ASSERT_LT(r.doneBy[i], workers);
    }
    for (const int made : r.workersMade) {
      EXPECT_LE(made, 1);  // once on each worker's thread, if it started
    }
    EXPECT_EQ(r.workersMade[0], 1);
  }
}

TEST(WorkQueueTest, HelpersStartOnlyOnceEnoughItemsWereQueued) {
  // More items needed than the graph has: the calling thread does them all.
  const QueueResult r = RunGraph(4, kItems + 1);
  for (std::uint32_t i = 0; i < kItems; ++i) {
    ASSERT_EQ(r.doneBy[i], 0u);
  }
  EXPECT_EQ(r.workersMade, (std::vector<int>{1, 0, 0, 0}));
}

TEST(WorkQueueTest, ThrowEmptiesTheQueueAndReachesTheCaller) {
  for (const unsigned workers : {1u, 4u}) {
    std::atomic<int> done{0};
    std::unordered_set<std::uint32_t> seen = {0};
    WorkQueue<std::uint32_t> queue({0});
    EXPECT_THROW(queue.Run(
                     workers, 1,
                     [&](unsigned /*worker*/) {
                       return [&](std::uint32_t& item, std::vector<std::uint32_t>& found) {
                         if (item == 300) {
                           throw std::runtime_error("out of memory");
                         }
                         done.fetch_add(1);
                         for (const std::uint32_t next : {2 * item + 1, 2 * item + 2}) {
                           if (next < kItems) {
                             found.push_back(next);
                           }
                         }
                       };
                     },
                     [&](std::uint32_t& item) { return seen.insert(item).second; }),
                 std::runtime_error);
    EXPECT_LT(done.load(), static_cast<int>(kItems) - 1);
  }
}

// Batch after batch on helpers, the caller busy meanwhile: every
// item of each batch done once, the next batch only after Wait, a throw
// reaching Wait and the pool still serving after it; with no threads the
// items are done inside Post, on the caller's thread.
TEST(WorkerPoolTest, EachBatchDoneOnceBesideTheCallerAndAThrowReachesWait) {
  for (const unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    std::vector<int> done(64);
    std::atomic<int> onCaller{0};
    const std::thread::id caller = std::this_thread::get_id();
    for (int batch = 1; batch <= 50; ++batch) {
      const std::size_t count = static_cast<std::size_t>(batch) % done.size();
      pool.Post(count, [&](std::size_t i) {
        done[i] += 1;  // each slot by one item of a batch: no race
        if (std::this_thread::get_id() == caller) {
          onCaller.fetch_add(1);
        }
      });
      pool.Wait();
      for (std::size_t i = 0; i < done.size(); ++i) {
        ASSERT_EQ(done[i], i < count ? 1 : 0) << "batch " << batch << " item " << i;
      }
      std::fill(done.begin(), done.end(), 0);
    }
    EXPECT_EQ(onCaller.load() > 0, threads == 0);
    pool.Post(8, [](std::size_t i) {
      if (i == 3) {
        throw std::runtime_error("no memory");
      }
    });
    EXPECT_THROW(pool.Wait(), std::runtime_error);
    std::atomic<int> after{0};
    pool.Post(5, [&](std::size_t /*i*/) { after.fetch_add(1); });
    pool.Wait();
    EXPECT_EQ(after.load(), 5);
  }
}

TEST(BackgroundTaskTest, RunsBesideTheCallerAndWaitThrowsWhatItThrew) {
  int value = 0;
  {
    BackgroundTask task;
    task.Start([&] { value = 42; });
    task.Wait();
    EXPECT_EQ(value, 42);
  }
  BackgroundTask failing;
  failing.Start([] { throw std::runtime_error("cannot read"); });
  EXPECT_THROW(failing.Wait(), std::runtime_error);
  failing.Wait();  // once thrown, nothing more to wait for
}

TEST(RunOnWorkersTest, EachWorkerOnceWithItsOwnIndex) {
  std::vector<int> calls(4, 0);  // each worker's own slot
  RunOnWorkers(4, [&](unsigned worker) { ++calls[worker]; });
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 1, 1}));
  std::vector<int> one(1, 0);
  RunOnWorkers(1, [&](unsigned worker) { ++one[worker]; });
  EXPECT_EQ(one, (std::vector<int>{1}));
}

// The worker count follows the affinity mask, as taskset sets it, and not
// the machine's cores; FATEXTENTS_THREADS caps it, and a cap that is no
// count is ignored.
TEST(WorkerCountTest, FollowsTheAffinityMaskAndTheCap) {
  ASSERT_EQ(unsetenv("FATEXTENTS_THREADS"), 0);
  const unsigned allowed = static_cast<unsigned>(cpu_mask::AllowedCpus().size());
  ASSERT_GE(allowed, 1u);
  EXPECT_EQ(CpusInAffinityMask(), allowed);
  EXPECT_EQ(WorkerCount(), std::min(allowed, 4u));
  struct MaskCase {
    std::size_t cpus;
    const char* cap;  // FATEXTENTS_THREADS, or null for none
    unsigned workers;
  };
  const MaskCase cases[] = {
      {1, nullptr, 1}, {2, nullptr, 2}, {2, "1", 1},  {2, "3", 2},
      {2, "0", 2},     {2, "two", 2},   {2, "1x", 2},
  };
  for (const MaskCase& c : cases) {
    if (c.cap != nullptr) {
      ASSERT_EQ(setenv("FATEXTENTS_THREADS", c.cap, 1), 0);
    }
    unsigned cpus = 0;
    unsigned workers = 0;
    const bool ran = cpu_mask::RunOnCpus(c.cpus, [&] {
      cpus = CpusInAffinityMask();
      workers = WorkerCount();
    });
    ASSERT_EQ(unsetenv("FATEXTENTS_THREADS"), 0);
    if (!ran) {
      continue;  // a process given fewer CPUs than the case needs
    }
    EXPECT_EQ(cpus, c.cpus) << c.cpus << " CPUs";
    EXPECT_EQ(workers, c.workers) << c.cpus << " CPUs, cap " << (c.cap ? c.cap : "none");
  }
}

// On one CPU a step runs every worker's share on the calling thread.
// The CPUs idle, from /proc/loadavg's runnable tasks: this process's own
// task is not another's load, a busy machine leaves one, and a line that is
// not loadavg's caps nothing.
TEST(WorkerCountTest, IdleCpusCountTheOtherRunnableTasks) {
  struct LoadCase {
    const char* name;
    unsigned cpus;
    const char* loadavg;
    unsigned idle;
  };
  const LoadCase cases[] = {
      {"only this process runs", 8, "0.10 0.20 0.30 1/200 4242", 8},
      {"three others run", 8, "3.00 2.00 1.00 4/200 4242", 5},
      {"as many others as CPUs leave one", 8, "8.00 8.00 8.00 9/300 4242", 1},
      {"more others than CPUs leave one", 8, "20.0 20.0 20.0 40/300 4242", 1},
      {"no task counted is this one alone", 4, "0.00 0.00 0.00 0/10 1", 4},
      {"a line with three fields", 8, "0.10 0.20 0.30", 0},
      {"no slash after the count", 8, "0.10 0.20 0.30 12 4242", 0},
      {"no digits", 8, "0.10 0.20 0.30 x/200 4242", 0},
      {"a count past any machine's", 8, "0.1 0.2 0.3 99999999999/2 1", 0},
  };
  for (const LoadCase& c : cases) {
    EXPECT_EQ(IdleCpus(c.cpus, c.loadavg), c.idle) << c.name;
  }
}

// A busy machine caps the count at the CPUs idle; a count the user names
// holds whatever the load.
TEST(WorkerCountTest, TheLoadCapsAllButANamedCount) {
  ASSERT_EQ(unsetenv("FATEXTENTS_THREADS"), 0);
  const bool ran = cpu_mask::RunOnCpus(2, [] {
    CapWorkersForLoad("20.0 20.0 20.0 400/900 4242");
    EXPECT_EQ(WorkerCount(), 1u);
    ASSERT_EQ(setenv("FATEXTENTS_THREADS", "2", 1), 0);
    EXPECT_EQ(WorkerCount(), 2u);
    ASSERT_EQ(setenv("FATEXTENTS_THREADS", "8", 1), 0);
    EXPECT_EQ(WorkerCount(), 2u);  // no more than the CPUs it may run on
    ASSERT_EQ(unsetenv("FATEXTENTS_THREADS"), 0);
    CapWorkersForLoad("");
    EXPECT_EQ(WorkerCount(), 2u);
  });
  CapWorkersForLoad("");
  ASSERT_EQ(unsetenv("FATEXTENTS_THREADS"), 0);
  if (!ran) {
    GTEST_SKIP() << "a process given one CPU";
  }
}

TEST(WorkerCountTest, OneCpuStartsNoThread) {
  ASSERT_EQ(unsetenv("FATEXTENTS_THREADS"), 0);
  std::vector<std::thread::id> ranOn;
  std::thread::id caller;
  ASSERT_TRUE(cpu_mask::RunOnCpus(1, [&] {
    caller = std::this_thread::get_id();
    RunOnWorkers(WorkerCount(), [&](unsigned) { ranOn.push_back(std::this_thread::get_id()); });
  }));
  EXPECT_EQ(ranOn, std::vector<std::thread::id>{caller});
}

// A thread is started on another CPU than its parent's and then given its
// parent's whole mask back: on one CPU, on two and on every CPU the process
// has, its work runs on a thread of its own that may run wherever the
// parent may, and the destructor waits for it.
TEST(ThreadTest, RunsItsWorkWithTheParentsWholeMask) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, cpu_mask::AllowedCpus().size()}) {
    std::vector<int> parentMask;
    std::vector<int> childMask;
    std::thread::id parent;
    std::thread::id child;
    const bool ran = cpu_mask::RunOnCpus(count, [&] {
      parent = std::this_thread::get_id();
      parentMask = cpu_mask::AllowedCpus();
      Thread thread([&] {
        child = std::this_thread::get_id();
        childMask = cpu_mask::AllowedCpus();
      });
    });
    if (!ran) {
      continue;  // fewer CPUs here
    }
    EXPECT_NE(child, std::thread::id()) << count << " CPUs: the work ran, before the join";
    EXPECT_NE(child, parent) << count << " CPUs";
    EXPECT_EQ(childMask, parentMask) << count << " CPUs";
    EXPECT_EQ(parentMask.size(), count);
  }
}

// A moved thread is joined once, by its last owner; Join on a thread that
// is not joinable does nothing.
TEST(ThreadTest, MovedThreadIsJoinedByItsLastOwner) {
  std::atomic<int> runs{0};
  Thread first([&] { runs.fetch_add(1); });
  Thread second(std::move(first));
  EXPECT_FALSE(first.Joinable());  // NOLINT(bugprone-use-after-move): moved from on purpose
  EXPECT_TRUE(second.Joinable());
  Thread third;
  third = std::move(second);
  third.Join();
  EXPECT_FALSE(third.Joinable());
  third.Join();
  first.Join();
  EXPECT_EQ(runs.load(), 1);
}

using testing::kSanitized;
using testing::kThreadSanitizer;

// A helper parks once its work has returned, a moment after its step: waits
// until at least count threads are parked, as long as a loaded machine may
// keep a thread from running (a minute at most, where a thread that never
// parks is a fault).
void WaitForParkedThreads(std::size_t count) {
  for (int wait = 0; wait < 60000 && ParkedThreadCount() < count; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(ParkedThreadCount(), count);
}

// The threads of one step are parked once it is done, and the next step's
// helpers run on parked threads: no thread starts or ends for it.
TEST(ParkedThreadsTest, AStepsHelpersRunOnParkedThreads) {
  // The helpers of a step of four, each on a thread of its own: each waits
  // until all four workers are in.
  const auto helpersOf = [] {
    constexpr unsigned kWorkers = 4;
    std::mutex mutex;
    std::condition_variable in;
    unsigned arrived = 0;
    std::unordered_set<std::thread::id> ids;
    RunOnWorkers(kWorkers, [&](unsigned worker) {
      std::unique_lock<std::mutex> lock(mutex);
      if (worker > 0) {
        ids.insert(std::this_thread::get_id());
      }
      ++arrived;
      in.notify_all();
      in.wait(lock, [&] { return arrived == kWorkers; });
    });
    return ids;
  };
  ASSERT_EQ(helpersOf().size(), 3u);
  WaitForParkedThreads(3);
  const std::size_t tasks = ThreadsOfThisProcess();
  EXPECT_EQ(helpersOf().size(), 3u);
  EXPECT_EQ(ThreadsOfThisProcess(), tasks);
}

// A parked thread handed work from a thread of a narrower mask runs it on
// that mask, as a thread started there would; and back on the wider one.
TEST(ParkedThreadsTest, WorkRunsWithTheMaskOfTheThreadThatHandedIt) {
  const auto maskOfWork = [] {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<int> cpus;
    EXPECT_TRUE(RunOnParkedThread([&] {
      std::vector<int> seen = cpu_mask::AllowedCpus();
      const std::lock_guard<std::mutex> lock(mutex);
      cpus = std::move(seen);
      finished = true;
      done.notify_all();
    }));
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
    return cpus;
  };
  const std::vector<int> whole = cpu_mask::AllowedCpus();
  EXPECT_EQ(maskOfWork(), whole);  // parks a thread, if none was
  std::vector<int> narrowed;
  std::vector<int> ofWork;
  if (!cpu_mask::RunOnCpus(1, [&] {
        narrowed = cpu_mask::AllowedCpus();
        ofWork = maskOfWork();
      })) {
    GTEST_SKIP() << "the mask cannot be narrowed here";
  }
  EXPECT_EQ(ofWork, narrowed);
  EXPECT_EQ(maskOfWork(), whole);
}

// A child process of fork has none of its parent's parked threads, and
// starts threads of its own for its helpers.
TEST(ParkedThreadsTest, AForkedChildStartsThreadsOfItsOwn) {
  if (kThreadSanitizer) {
    GTEST_SKIP() << "ThreadSanitizer starts no thread in the child of a multi-threaded fork";
  }
  RunOnWorkers(3, [](unsigned) {});
  WaitForParkedThreads(2);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (ParkedThreadCount() != 0) {
      _exit(2);  // the parent's, whose threads are not here: work would wait forever
    }
    std::atomic<unsigned> ran{0};
    RunOnWorkers(3, [&](unsigned) { ran.fetch_add(1); });
    _exit(ran.load() == 3 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The bytes of the mapping of this process that holds address, from
// /proc/self/maps; 0 when none does.
std::uint64_t MappingBytes(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    char dash = 0;
    fields >> std::hex >> from >> dash >> to;
    if (address >= from && address < to) {
      return to - from;
    }
  }
  return 0;
}

// A thread that allocates after ReserveMallocArenaRoom gets an arena whose heap is
// writable a few MiB from the start: it does not grow a page at a time. In
// a process of its own, where no arena of an earlier thread is at hand.
TEST(ArenaRoomTest, AThreadsArenaStartsWithRoom) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer's allocator has no arenas";
  }
#if defined(__GLIBC__)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReserveMallocArenaRoom();
        std::uint64_t bytes = 0;
        std::thread([&bytes] {
          void* block = std::malloc(64);
          bytes = MappingBytes(reinterpret_cast<std::uintptr_t>(block));
          std::free(block);
        }).join();
        std::exit(bytes >= (std::uint64_t{4} << 20) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#else
  GTEST_SKIP() << "glibc's arenas only";
#endif
}

}  // namespace
}  // namespace fatextents::tool
