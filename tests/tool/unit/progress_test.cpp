// The walk's progress bar: its line fits any width; on a pseudo-terminal it
// is redrawn to the terminal's width as it changes, keeps being redrawn
// while a read holds the walk, and is erased at the end; nothing of it goes
// to what is not a terminal. And the walk tells it the bytes it read out of
// the bytes it has to read.
#include "output/progress.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "fatview/byte_source.h"
#include "fatview/code_page.h"
#include "fatview/volume.h"
#include "tool/tool_fixture.h"
#include "walk/volume_walk.h"

namespace fatextents::tool {
namespace {

// A bar that draws at once and often: what is tested is what it draws, not
// when.
constexpr ProgressTiming kEager{std::chrono::milliseconds(0), std::chrono::milliseconds(5)};
// How long a test waits for the bar to draw something it must draw.
constexpr int kPatienceMs = 20000;

// A pseudo-terminal of a given width: the bar draws on the replica side,
// the test reads the main side.
class PseudoTerminal {
 public:
  explicit PseudoTerminal(int columns) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    ok_ = ::openpty(&main_, &replica_, nullptr, nullptr, &size) == 0;
  }
  ~PseudoTerminal() {
    if (ok_) {
      ::close(main_);
      ::close(replica_);
    }
  }
  bool ok() const { return ok_; }
  int replica() const { return replica_; }
  void Resize(int columns) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    ::ioctl(main_, TIOCSWINSZ, &size);
  }
  // Reads what is there; waits up to waitMs for the first byte.
  std::string Read(int waitMs) {
    std::string text;
    struct pollfd p {
      main_, POLLIN, 0
    };
    while (::poll(&p, 1, text.empty() ? waitMs : 0) == 1 && (p.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(main_, buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  bool ok_ = false;
  int main_ = -1;
  int replica_ = -1;
};

// The lines the bar drew: what each "\r" starts, the clearing "\x1b[K" left
// out; empty ones are the erasing.
std::vector<std::string> Draws(const std::string& output) {
  std::vector<std::string> draws;
  std::size_t at = 0;
  while ((at = output.find('\r', at)) != std::string::npos) {
    const std::size_t end = output.find('\r', at + 1);
    std::string line = output.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    const std::size_t clear = line.find("\x1b[K");
    if (clear != std::string::npos) {
      line.erase(clear);
    }
    draws.push_back(line);
    at = at + 1;
  }
  return draws;
}

// Reads until count more bars were drawn (the output read kept in *all).
std::vector<std::string> AwaitDraws(PseudoTerminal& terminal, std::size_t count, std::string* all) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  std::string seen;
  while (Draws(seen).size() < count && std::chrono::steady_clock::now() < deadline) {
    seen += terminal.Read(100);
  }
  *all += seen;
  return Draws(seen);
}

TEST(ProgressLineTest, FitsEveryWidthOneColumnShort) {
  struct Case {
    std::uint64_t done;
    std::uint64_t total;
    std::uint64_t seconds;
  } cases[] = {
      {0, 1, 0},
      {512, 4096, 3},
      {12'345'678, 27'000'000, 75},
      {1ull << 40, 1ull << 41, 3600 * 30},
      {~0ull, ~0ull, ~0ull},
      {10, 5, 1},  // more read than known to read: shown as all
  };
  for (const Case& c : cases) {
    for (const int columns : {0, 1, 2, 5, 10, 20, 39, 40, 41, 80, 200}) {
      const std::string line = ProgressLine(c.done, c.total, c.seconds, columns);
      EXPECT_LE(static_cast<int>(line.size()), std::max(columns - 1, 0))
          << columns << " columns: " << line;
      for (const char ch : line) {
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
      }
      if (columns >= 40) {
        EXPECT_NE(line.find('['), std::string::npos) << columns << " columns: " << line;
      }
    }
  }
  EXPECT_NE(ProgressLine(10, 5, 1, 80).find("100%"), std::string::npos);
  EXPECT_NE(ProgressLine(12'345'678, 27'000'000, 75, 80).find("11.8 of 25.7 MiB 1:15"),
            std::string::npos)
      << ProgressLine(12'345'678, 27'000'000, 75, 80);
}

TEST(ProgressBarTest, FitsTheTerminalAsItChangesAndIsErasedAtTheEnd) {
  PseudoTerminal terminal(80);
  ASSERT_TRUE(terminal.ok());
  std::string all;
  {
    ProgressBar bar(terminal.replica(), kEager);
    bar.Update(1 << 20, 8 << 20);
    std::vector<std::string> draws = AwaitDraws(terminal, 3, &all);
    ASSERT_GE(draws.size(), 3u) << all;
    for (const std::string& draw : draws) {
      EXPECT_LE(draw.size(), 79u) << draw;
      EXPECT_NE(draw.find(" 12% 1.0 of 8.0 MiB"), std::string::npos) << draw;
    }
    // Narrower: once a draw fits 40 columns, every later one does.
    terminal.Resize(40);
    std::string after;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    for (;;) {
      after += terminal.Read(100);
      const std::vector<std::string> now = Draws(after);
      if ((!now.empty() && now.back().size() <= 39) ||
          std::chrono::steady_clock::now() > deadline) {
        break;
      }
    }
    bar.Update(6 << 20, 8 << 20);
    draws = AwaitDraws(terminal, 3, &all);
    ASSERT_GE(draws.size(), 3u);
    for (const std::string& draw : draws) {
      EXPECT_LE(draw.size(), 39u) << draw;
    }
    bar.Finish();
  }
  all += terminal.Read(0);
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all.substr(all.size() - 4), "\r\x1b[K") << "erased at the end";
  EXPECT_EQ(terminal.Read(0), "") << "nothing after the erasing";
}

TEST(ProgressBarTest, NothingWhenNotATerminal) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  {
    ProgressBar bar(pipeEnds[1], kEager);
    for (int i = 0; i < 100; ++i) {
      bar.Update(static_cast<std::uint64_t>(i), 100);
      std::this_thread::yield();
    }
  }
  ::close(pipeEnds[1]);
  char byte = 0;
  EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 0) << "the bar wrote to a pipe";
  ::close(pipeEnds[0]);
}

// The bytes of an image, served as a disk would; one read, once armed, waits
// until it is let go: a device that stalls.
class StallingSource final : public fatview::ByteSource {
 public:
  StallingSource(const std::vector<std::uint8_t>& bytes, std::uint64_t stallFrom)
      : memory_(bytes.data(), bytes.size()), stallFrom_(stallFrom) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (offset >= stallFrom_) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!stalled_) {
        stalled_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
      }
    }
    return memory_.ReadAt(offset, buffer, length);
  }
  void AwaitStall() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stalled_; });
  }
  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  fatview::MemoryByteSource memory_;
  std::uint64_t stallFrom_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool released_ = false;
};

const fatview::CodePage& Page850() {
  static const fatview::CodePage page = [] {
    fatview::CodePage loaded;
    (void)fatview::CodePage::Load(850, &loaded);
    return loaded;
  }();
  return page;
}

TEST(WalkProgressTest, BarMovesWhileAReadStallsAndEndsAtTheBytesRead) {
  const testing::PopulatedImage fixture = testing::MakePopulatedImage(32);
  ASSERT_TRUE(fixture.error.empty()) << fixture.error;
  const std::vector<std::uint8_t> bytes = fixture.image->Bytes();
  fatview::MemoryByteSource plain(bytes.data(), bytes.size());
  fatview::Volume probe;
  ASSERT_TRUE(probe.Open(plain, nullptr));
  const fatview::Geometry layout = probe.geometry();

  // The first read of a directory cluster stalls, after the FAT is in.
  StallingSource source(bytes,
                        static_cast<std::uint64_t>(layout.firstDataSector) * layout.bytesPerSector);
  fatview::Volume view;
  ASSERT_TRUE(view.Open(source, nullptr));
  PseudoTerminal terminal(40);
  ASSERT_TRUE(terminal.ok());
  std::string all;
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
  VolumeModel model;
  bool loaded = false;
  {
    ProgressBar bar(terminal.replica(), kEager);
    std::string error;
    std::thread walk([&] {
      loaded = LoadVolumeModel(
          view, source, Page850(), &model,
          [&](std::uint64_t done, std::uint64_t total) {
            bar.Update(done, total);
            const std::lock_guard<std::mutex> lock(mutex);
            told.emplace_back(done, total);
          },
          &error, 2);
    });
    source.AwaitStall();
    // The walk is held in one read: the bar is drawn again and again all
    // the same, with the FAT's bytes read.
    const std::vector<std::string> draws = AwaitDraws(terminal, 4, &all);
    source.Release();
    walk.join();
    ASSERT_GE(draws.size(), 4u) << all;
    for (const std::string& draw : draws) {
      EXPECT_LE(draw.size(), 39u) << draw;
    }
    EXPECT_EQ(draws.back().find("[.."), std::string::npos)
        << "the FAT is read: the bar is not empty: " << draws.back();
    bar.Finish();
  }
  ASSERT_TRUE(loaded);
  all += terminal.Read(0);
  EXPECT_EQ(all.substr(all.size() - 4), "\r\x1b[K");

  // Every report is within its total; the last one is all read, of the FAT
  // and of every directory chain.
  ASSERT_FALSE(told.empty());
  for (const auto& [done, total] : told) {
    EXPECT_LE(done, total);
  }
  const VolumeAnalysis analysis = Analyze(model, 0);
  std::uint64_t directoryBytes = 0;
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    if (model.nodes[i].isDirectory) {
      directoryBytes += std::uint64_t{analysis.chains[i].clusters} * layout.ClusterBytes();
    }
  }
  const std::uint64_t fatBytes = model.fat.size() * 4;
  EXPECT_EQ(told.back().first, fatBytes + directoryBytes);
  EXPECT_EQ(told.back().second, fatBytes + directoryBytes);
}

}  // namespace
}  // namespace fatextents::tool
