// The whole-volume exports timed inside one process, through the shared
// library as a host calls them (bench/volume_walk.py runs it):
//   volume_walk entries IMAGE           one EnumerateFATEntries with a callback
//                                       that only counts; its time and the
//                                       process's peak memory before and after
//   volume_walk paths IMAGE LIST STEP   GetFATFileExtents for every STEP-th
//                                       path of LIST ("::/DIR/FILE" lines)
//   volume_walk free IMAGE REPEATS      GetFATFreeRuns against an aligned read
//                                       of the first FAT, and against the
//                                       least that looks at every byte of it:
//                                       the same pieces read, each ORed
//                                       together while it is in the cache,
//                                       the three in turns
// Each prints one JSON object.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fatextents.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The process's peak resident memory so far (VmHWM), in KiB.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

int Count(const FATEXTENTS_ENTRY* /*entry*/, void* context) {
  ++*static_cast<unsigned long*>(context);
  return 1;
}

bool Open(const char* image, FATEXTENTS_VOLUME_FACTS* facts) {
  facts->Size = sizeof *facts;
  return BindDriveLetter('X', image) == 1 && InitializeGetFATFileExtents('X') == 1 &&
         GetFATVolumeFacts(facts) == 1;
}

// Every byte of bytes (a multiple of 64) ORed together, in the widest
// vectors the processor has: what any look at every FAT entry costs at the
// least.
__attribute__((target_clones("avx512f", "avx2", "default"))) std::uint64_t OrOf(
    const std::uint64_t* words, std::size_t bytes) {
  std::uint64_t lanes[8] = {};
  for (std::size_t at = 0; at < bytes / 8; at += 8) {
    for (std::size_t k = 0; k < 8; ++k) {
      lanes[k] |= words[at + k];
    }
  }
  std::uint64_t all = 0;
  for (const std::uint64_t lane : lanes) {
    all |= lane;
  }
  return all;
}

// The FAT read as GetFATFreeRuns reads it, in pieces one after another into
// the start of one buffer, each ORed while it is still in the cache.
bool ReadAndOrInPieces(int fd, unsigned char* buffer, std::size_t fatBytes, std::uint64_t offset,
                       std::uint64_t* sink) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  for (std::size_t at = 0; at < fatBytes; at += kPiece) {
    const std::size_t bytes = std::min(kPiece, fatBytes - at);
    if (::pread(fd, buffer, bytes, static_cast<off_t>(offset + at)) !=
        static_cast<ssize_t>(bytes)) {
      return false;
    }
    *sink |= OrOf(reinterpret_cast<const std::uint64_t*>(buffer), bytes & ~std::size_t{63});
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Entries(const char* image) {
  if (BindDriveLetter('X', image) != 1 || InitializeGetFATFileExtents('X') != 1) {
    return 1;
  }
  const long before = PeakKib();
  unsigned long entries = 0;
  const double start = Now();
  const int result = EnumerateFATEntries(Count, &entries);
  const double seconds = Now() - start;
  const long after = PeakKib();
  // The FAT's size from the boot sector (the facts would read every FAT copy).
  unsigned char boot[512];
  std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(boot), sizeof boot);
  const unsigned bytesPerSector = boot[11] | boot[12] << 8;
  unsigned long long fatSectors = boot[22] | boot[23] << 8;
  if (fatSectors == 0) {
    fatSectors =
        boot[36] | boot[37] << 8 | boot[38] << 16 | static_cast<unsigned long long>(boot[39]) << 24;
  }
  std::printf(
      "{\"result\": %d, \"entries\": %lu, \"seconds\": %.6f, \"hwm_before_kib\": %ld, "
      "\"hwm_after_kib\": %ld, \"fat_kib\": %llu}\n",
      result, entries, seconds, before, after, fatSectors * bytesPerSector / 1024);
  ExitGetFATFileExtents();
  return result == 1 ? 0 : 1;
}

int Paths(const char* image, const char* listPath, int step) {
  FATEXTENTS_VOLUME_FACTS facts{};
  if (!Open(image, &facts) || step < 1) {
    return 1;
  }
  std::ifstream list(listPath);
  std::vector<std::string> paths;
  std::string line;
  for (long n = 0; std::getline(list, line); ++n) {
    if (line.rfind("::/", 0) != 0) {
      continue;
    }
    if (n % step == 0) {
      std::string path = "X:" + line.substr(2);
      std::replace(path.begin(), path.end(), '/', '\\');
      paths.push_back(path);
    }
  }
  const long total = static_cast<long>(paths.size()) * step;
  unsigned long failed = 0;
  const double start = Now();
  for (const std::string& path : paths) {
    FILE_LIST_HEADER* pList = nullptr;
    std::uint32_t first = 0;
    if (GetFATFileExtents(path.c_str(), &pList, &first) == 1) {
      FreeMemory(pList);
    } else {
      ++failed;
    }
  }
  const double seconds = Now() - start;
  std::printf(
      "{\"sampled\": %zu, \"step\": %d, \"paths_about\": %ld, \"failed\": %lu, \"seconds\": %.6f, "
      "\"per_path\": %.9f}\n",
      paths.size(), step, total, failed, seconds, seconds / static_cast<double>(paths.size()));
  ExitGetFATFileExtents();
  return 0;
}

int FreeRuns(const char* image, int repeats) {
  FATEXTENTS_VOLUME_FACTS facts{};
  if (!Open(image, &facts)) {
    return 1;
  }
  // The first FAT: after the reserved sectors, whose count the boot sector holds.
  const int fd = ::open(image, O_RDONLY | O_CLOEXEC);
  unsigned char boot[512];
  if (fd < 0 || ::pread(fd, boot, sizeof boot, 0) != static_cast<ssize_t>(sizeof boot)) {
    return 1;
  }
  const std::uint64_t fatOffset =
      std::uint64_t{static_cast<unsigned>(boot[14] | boot[15] << 8)} * facts.BytesPerSector;
  const std::size_t fatBytes = std::size_t{facts.SectorsPerFat} * facts.BytesPerSector;
  // Page-aligned, as the library's FAT copy is.
  void* buffer = nullptr;
  if (::posix_memalign(&buffer, 4096, fatBytes) != 0) {
    return 1;
  }
  const std::unique_ptr<void, void (*)(void*)> owner(buffer, std::free);
  std::vector<double> freeTimes;
  std::vector<double> readTimes;
  std::vector<double> floorTimes;
  std::vector<double> overRead;
  std::vector<double> overFloor;
  std::uint32_t runs = 0;
  std::uint64_t sink = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < repeats; ++i) {
    double times[3] = {};
    // The three sides by turns, each first as often as the others.
    for (int which = 0; which < 3; ++which) {
      const int side = (i + which) % 3;
      const double start = Now();
      if (side == 0) {
        FILE_LIST_HEADER* pList = nullptr;
        if (GetFATFreeRuns(&pList) != 1) {
          return 1;
        }
        runs = pList->EntryCount;
        FreeMemory(pList);
      } else if (side == 1) {
        if (::pread(fd, buffer, fatBytes, static_cast<off_t>(fatOffset)) !=
            static_cast<ssize_t>(fatBytes)) {
          return 1;
        }
      } else if (!ReadAndOrInPieces(fd, bytes, fatBytes, fatOffset, &sink)) {
        return 1;
      }
      times[side] = Now() - start;
    }
    freeTimes.push_back(times[0]);
    readTimes.push_back(times[1]);
    floorTimes.push_back(times[2]);
    overRead.push_back(times[0] / times[1]);
    overFloor.push_back(times[0] / times[2]);
  }
  std::printf(
      "{\"free_runs\": %u, \"fat_bytes\": %zu, \"repeats\": %d, \"free_median\": %.6f, "
      "\"read_median\": %.6f, \"free_min\": %.6f, \"free_max\": %.6f, \"read_min\": %.6f, "
      "\"read_max\": %.6f, \"read_and_or_median\": %.6f, \"read_and_or_over_read\": %.3f, "
      "\"free_over_read_median\": %.3f, \"free_over_read_and_or_median\": %.3f, \"sink\": %d}\n",
      runs, fatBytes, repeats, Median(freeTimes), Median(readTimes),
      *std::min_element(freeTimes.begin(), freeTimes.end()),
      *std::max_element(freeTimes.begin(), freeTimes.end()),
      *std::min_element(readTimes.begin(), readTimes.end()),
      *std::max_element(readTimes.begin(), readTimes.end()), Median(floorTimes),
      Median(floorTimes) / Median(readTimes), Median(overRead), Median(overFloor),
      static_cast<int>(sink & 1));
  ::close(fd);
  ExitGetFATFileExtents();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "entries" && argc == 3) {
    return Entries(argv[2]);
  }
  if (mode == "paths" && argc == 5) {
    return Paths(argv[2], argv[3], static_cast<int>(std::strtol(argv[4], nullptr, 10)));
  }
  if (mode == "free" && argc == 4) {
    return FreeRuns(argv[2], static_cast<int>(std::strtol(argv[3], nullptr, 10)));
  }
  (void)std::fprintf(
      stderr, "usage: volume_walk entries IMAGE | paths IMAGE LIST STEP | free IMAGE REPEATS\n");
  return 2;
}
