// The walk's progress bar.
#include "output/progress.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "output/text_format.h"

namespace fatextents::tool {

namespace {
constexpr auto kQuietStart = std::chrono::milliseconds(300);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kWidth = 40;
}  // namespace

ProgressBar::ProgressBar()
    : enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_ || total == 0) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietStart || (drawn_ && now - lastDraw_ < kRedrawEvery)) {
    return;
  }
  lastDraw_ = now;
  drawn_ = true;
  const std::uint64_t filled = done >= total ? kWidth : done * kWidth / total;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::cerr << Format("\rwalking [%s] %3u%%", bar.c_str(),
                      static_cast<unsigned>(done >= total ? 100 : done * 100 / total));
  std::cerr.flush();
}

void ProgressBar::Finish() {
  if (!drawn_) {
    return;
  }
  std::cerr << Format("\r%*s\r", kWidth + 20, "");
  std::cerr.flush();
  drawn_ = false;
}

}  // namespace fatextents::tool
