// A progress bar on stderr for long walks: drawn only when stderr is a
// terminal, only once a walk has taken a moment, and at most a few times a
// second; erased when the walk is done.
#pragma once

#include <chrono>
#include <cstdint>

namespace fatextents::tool {

class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::uint64_t done, std::uint64_t total);
  // Erases the bar if one was drawn.
  void Finish();

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace fatextents::tool
