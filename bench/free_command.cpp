// `fatextents free` inside one process against the floor under it, an
// aligned read of the first FAT: the command's own function (the volume
// opened, the FAT scanned a slice at a time, every run written, to
// /dev/null) and one pread of the FAT into a page-aligned buffer, in turns.
//
// Usage: fatextents_free_command IMAGE REPEATS [--json|--csv]
// Prints one JSON object: the medians, least and most of both, in seconds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "ondisk/byte_order.h"
#include "output/output_stream.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fprintf(stderr, "usage: fatextents_free_command IMAGE REPEATS [--json|--csv]\n");
    return 2;
  }
  fatextents::tool::FreeOptions options;
  options.source.volume = argv[1];
  options.json = argc > 3 && std::strcmp(argv[3], "--json") == 0;
  options.csv = argc > 3 && std::strcmp(argv[3], "--csv") == 0;
  const int repeats = static_cast<int>(std::strtol(argv[2], nullptr, 10));
  if (repeats < 1) {
    return 2;
  }

  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  std::uint8_t boot[512];
  if (fd < 0 || ::pread(fd, boot, sizeof boot, 0) != static_cast<ssize_t>(sizeof boot)) {
    return 1;
  }
  const std::uint64_t sector = fatextents::LoadLe16(boot + 11);
  const std::uint64_t fatOffset = fatextents::LoadLe16(boot + 14) * sector;
  const std::uint32_t fat16 = fatextents::LoadLe16(boot + 22);
  const std::size_t fatBytes =
      (fat16 != 0 ? fat16 : fatextents::LoadLe32(boot + 36)) * static_cast<std::size_t>(sector);
  void* buffer = nullptr;
  if (::posix_memalign(&buffer, 4096, fatBytes) != 0) {
    return 1;
  }
  const std::unique_ptr<void, void (*)(void*)> owner(buffer, std::free);

  // The command's output goes where a user's redirect would send it.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    return 1;
  }
  std::vector<double> freeTimes;
  std::vector<double> readTimes;
  for (int i = 0; i < repeats + 1; ++i) {  // the first turn only warms up
    for (int which = 0; which < 2; ++which) {
      const bool freeFirst = (i % 2 == 0) == (which == 0);
      const double start = Now();
      if (freeFirst) {
        if (fatextents::tool::RunFreeCommand(options) != 0) {
          return 1;
        }
        fatextents::tool::StandardOutput().Flush();
        if (i > 0) {
          freeTimes.push_back(Now() - start);
        }
      } else {
        if (::pread(fd, buffer, fatBytes, static_cast<off_t>(fatOffset)) !=
            static_cast<ssize_t>(fatBytes)) {
          return 1;
        }
        if (i > 0) {
          readTimes.push_back(Now() - start);
        }
      }
    }
  }
  (void)std::fprintf(
      stderr,
      "{\"fat_bytes\": %zu, \"repeats\": %d, \"free_median\": %.6f, \"read_median\": "
      "%.6f, \"free_min\": %.6f, \"free_max\": %.6f, \"read_min\": %.6f, "
      "\"read_max\": %.6f}\n",
      fatBytes, repeats, Median(freeTimes), Median(readTimes),
      *std::min_element(freeTimes.begin(), freeTimes.end()),
      *std::max_element(freeTimes.begin(), freeTimes.end()),
      *std::min_element(readTimes.begin(), readTimes.end()),
      *std::max_element(readTimes.begin(), readTimes.end()));
  ::close(fd);
  return 0;
}
