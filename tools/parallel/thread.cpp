// Starting a thread away from its parent's CPU.
#include "parallel/thread.h"

#include <sched.h>

#include <cstddef>
#include <memory>
#include <system_error>
#include <utility>

namespace fatextents::tool {

namespace {

// What the new thread starts with: its work, and the mask it is given back
// once it runs away from its parent's CPU.
struct Start {
  std::function<void()> work;
  cpu_set_t whole{};
  bool narrowed = false;  // started on a mask without its parent's CPU
};

extern "C" void* RunStart(void* argument) {
  const std::unique_ptr<Start> start(static_cast<Start*>(argument));
  if (start->narrowed) {
    // Advice only: a thread left on the narrower mask runs all the same.
    (void)sched_setaffinity(0, sizeof start->whole, &start->whole);
  }
  start->work();
  return nullptr;
}

// Narrows attributes to the CPUs of whole but the calling thread's own;
// false, with attributes as they were, where there is no other CPU or the
// mask cannot be read (a machine with more CPUs than a cpu_set_t holds).
bool PlaceAway(const cpu_set_t& whole, pthread_attr_t* attributes) {
  const int cpu = sched_getcpu();
  if (cpu < 0 || cpu >= CPU_SETSIZE || CPU_COUNT(&whole) < 2) {
    return false;
  }
  const auto here = static_cast<std::size_t>(cpu);
  if (!CPU_ISSET(here, &whole)) {
    return false;
  }
  cpu_set_t away = whole;
  CPU_CLR(here, &away);
  return pthread_attr_setaffinity_np(attributes, sizeof away, &away) == 0;
}

}  // namespace

Thread::Thread(std::function<void()> work) {
  auto start = std::make_unique<Start>();
  start->work = std::move(work);
  pthread_attr_t attributes;
  if (const int failed = pthread_attr_init(&attributes); failed != 0) {
    throw std::system_error(failed, std::generic_category(), "pthread_attr_init");
  }
  if (sched_getaffinity(0, sizeof start->whole, &start->whole) == 0) {
    start->narrowed = PlaceAway(start->whole, &attributes);
  }
  int failed = pthread_create(&handle_, &attributes, RunStart, start.get());
  if (failed != 0 && start->narrowed) {
    // Placed or not, a thread is worth more than none.
    (void)pthread_attr_destroy(&attributes);
    (void)pthread_attr_init(&attributes);
    start->narrowed = false;
    failed = pthread_create(&handle_, &attributes, RunStart, start.get());
  }
  (void)pthread_attr_destroy(&attributes);
  if (failed != 0) {
    throw std::system_error(failed, std::generic_category(), "pthread_create");
  }
  (void)start.release();  // the thread's own now
  joinable_ = true;
}

Thread::~Thread() { Join(); }

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

void Thread::Join() {
  if (joinable_) {
    (void)pthread_join(handle_, nullptr);
    joinable_ = false;
  }
}

}  // namespace fatextents::tool
