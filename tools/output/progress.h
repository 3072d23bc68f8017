// A progress bar on stderr for long walks: the bytes read against the bytes
// to read. Drawn only when stderr is a terminal and only once a walk has
// taken a moment; redrawn every tenth of a second by a thread of its own, so
// that it keeps moving (its clock at least) while one slow read holds the
// walk; each line fitted to the terminal's width at that moment (asked of
// the terminal at every redraw), one column short of it so that it never
// wraps; erased when the walk is done.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace fatextents::tool {

struct ProgressTiming {
  std::chrono::milliseconds quietStart{300};  // nothing is drawn before
  std::chrono::milliseconds redrawEvery{100};
};

// The bar's line for that many columns: at most columns - 1 characters, all
// ASCII ("reading [######......]  45% 12.3 of 27.1 MiB 0:12", shorter
// forms on narrow terminals). done is taken as total when it exceeds it.
std::string ProgressLine(std::uint64_t done, std::uint64_t total, std::uint64_t seconds,
                         int columns);

class ProgressBar {
 public:
  // A bar on fd (which stays the caller's) when it is a terminal; one that
  // does nothing, and starts no thread, otherwise.
  explicit ProgressBar(int fd = STDERR_FILENO, ProgressTiming timing = {});
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Bytes read so far, of the bytes to read. Cheap, and safe from any
  // thread: the drawing thread picks the latest values up.
  void Update(std::uint64_t done, std::uint64_t total);
  // Stops the drawing and erases the bar if one was drawn.
  void Finish();

 private:
  void Draw();
  void Run();

  int fd_;
  ProgressTiming timing_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  bool drawn_ = false;  // by the drawing thread, read after it is joined
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // runs while the bar is on a terminal, until Finish
};

}  // namespace fatextents::tool
