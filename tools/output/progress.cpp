// The walk's progress bar.
#include "output/progress.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace fatextents::tool {

namespace {

// Columns of a terminal that does not say.
constexpr int kDefaultColumns = 80;
// The widest bar drawn, and the narrowest worth drawing.
constexpr std::size_t kMostBar = 40;
constexpr std::size_t kLeastBar = 8;

// "512 B", "12.3 KiB", "4.0 MiB", "1.5 GiB": in the unit of total.
std::string Amount(std::uint64_t done, std::uint64_t total) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  double scale = 1;
  while (unit < 4 && static_cast<double>(total) >= scale * 1024) {
    scale *= 1024;
    ++unit;
  }
  char text[64];
  if (unit == 0) {
    (void)std::snprintf(text, sizeof text, "%llu of %llu B", static_cast<unsigned long long>(done),
                        static_cast<unsigned long long>(total));
  } else {
    (void)std::snprintf(text, sizeof text, "%.1f of %.1f %s", static_cast<double>(done) / scale,
                        static_cast<double>(total) / scale, kUnits[unit]);
  }
  return text;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) {
      return;  // a terminal that went away: the bar is no output of the command
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string ProgressLine(std::uint64_t done, std::uint64_t total, std::uint64_t seconds,
                         int columns) {
  const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  done = std::min(done, total);
  const unsigned percent = total == 0 ? 0 : static_cast<unsigned>(done * 100 / total);
  char number[32];
  (void)std::snprintf(number, sizeof number, "%3u%%", percent);
  const std::string percentText = number;
  (void)std::snprintf(number, sizeof number, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
  const std::string clock = number;
  const std::string amount = Amount(done, total);

  // The widest form that leaves the bar room enough: the label, then the
  // amount, then the clock make way on a narrower terminal.
  struct Form {
    bool label;
    bool amount;
    bool clock;
  };
  static constexpr Form kForms[] = {
      {true, true, true}, {false, true, true}, {false, true, false}, {false, false, false}};
  for (const Form& form : kForms) {
    std::size_t fixed = 2 + 1 + percentText.size();  // "[" "]" " " "45%"
    fixed += form.label ? 8 : 0;                     // "reading "
    fixed += form.amount ? 1 + amount.size() : 0;
    fixed += form.clock ? 1 + clock.size() : 0;
    if (fixed + kLeastBar > width) {
      continue;
    }
    const std::size_t bar = std::min(kMostBar, width - fixed);
    const std::size_t filled = total == 0 ? 0 : static_cast<std::size_t>(done * bar / total);
    std::string line = form.label ? "reading [" : "[";
    line.append(filled, '#');
    line.append(bar - filled, '.');
    line += "] ";
    line += percentText;
    if (form.amount) {
      line += ' ';
      line += amount;
    }
    if (form.clock) {
      line += ' ';
      line += clock;
    }
    return line;
  }
  return percentText.substr(0, width);
}

ProgressBar::ProgressBar(int fd, ProgressTiming timing)
    : fd_(fd), timing_(timing), start_(std::chrono::steady_clock::now()) {
  if (::isatty(fd_) == 1) {
    thread_ = std::thread([this] { Run(); });
  }
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint64_t done, std::uint64_t total) {
  total_.store(total, std::memory_order_relaxed);
  done_.store(done, std::memory_order_relaxed);
}

void ProgressBar::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto next = start_ + timing_.quietStart;
  while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
    next = std::chrono::steady_clock::now() + timing_.redrawEvery;
    if (total_.load(std::memory_order_relaxed) != 0) {
      Draw();
    }
  }
}

void ProgressBar::Draw() {
  struct winsize size {};
  const int columns = ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0
                          ? static_cast<int>(size.ws_col)
                          : kDefaultColumns;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
          .count();
  // From the line's start, and the rest of the line cleared: a shorter line
  // than the last one leaves nothing of it behind.
  std::string text = "\r";
  text +=
      ProgressLine(done_.load(std::memory_order_relaxed), total_.load(std::memory_order_relaxed),
                   static_cast<std::uint64_t>(seconds), columns);
  text += "\x1b[K";
  WriteAll(fd_, text);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!thread_.joinable()) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (drawn_) {
    WriteAll(fd_, "\r\x1b[K");
    drawn_ = false;
  }
}

}  // namespace fatextents::tool
