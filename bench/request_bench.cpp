// One GetFATFileExtents request for a file three directories deep, next to a
// plain read of as many FAT bytes from the same image: every request reads
// the whole first FAT again, so that read is the floor a request stands on.
// The floor reads into a page-aligned buffer, as the library's FAT copy is;
// a read into a buffer 16 bytes past a page boundary (where a large new[]
// block starts) copies out of the page cache several times slower, and is a
// row of its own. The paired rows time a request and a floor read back to
// back in every iteration, so that both see the same machine: their ratio
// is the figure that the targets are set on.
//
// Usage: fatextents_bench [benchmark flags] [--file=HOST_PATH] IMAGE...
// HOST_PATH is the file's path after the drive ("\Dir\File.bin").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_image.h"
#include "fatextents.h"

namespace {

using fatextents::bench::ImageInfo;

constexpr char kDrive = 'B';
constexpr const char* kDefaultFile = "\\Level One\\Level Two\\Level Three\\Target File.bin";

// Opens the image as drive B: for the length of one benchmark run.
class OpenVolume {
 public:
  explicit OpenVolume(const ImageInfo& image) {
    opened_ = BindDriveLetter(kDrive, image.path.c_str()) == 1 &&
              InitializeGetFATFileExtents(kDrive) == 1;
  }
  ~OpenVolume() {
    ExitGetFATFileExtents();
    BindDriveLetter(kDrive, nullptr);
  }
  OpenVolume(const OpenVolume&) = delete;
  OpenVolume& operator=(const OpenVolume&) = delete;
  bool opened() const { return opened_; }

 private:
  bool opened_ = false;
};

void SetFatCounters(benchmark::State& state, const ImageInfo& image) {
  state.counters["fat_bytes"] = static_cast<double>(image.FatBytes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.FatBytes()));
}

// A whole request; with knownCluster the host passes the first cluster that
// an earlier request returned, which saves the directory walk but not the
// FAT read or the short path.
void Request(benchmark::State& state, const ImageInfo& image, const std::string& hostPath,
             bool knownCluster) {
  const OpenVolume volume(image);
  if (!volume.opened()) {
    state.SkipWithError("the volume does not open");
    return;
  }
  std::uint32_t first = 0;
  FILE_LIST_HEADER* pList = nullptr;
  if (GetFATFileExtents(hostPath.c_str(), &pList, &first) != 1) {
    state.SkipWithError("the request for the file fails");
    return;
  }
  state.counters["runs"] = pList->EntryCount;
  FreeMemory(pList);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    std::uint32_t cluster = knownCluster ? first : 0;
    pList = nullptr;
    const int ok = GetFATFileExtents(hostPath.c_str(), &pList, &cluster);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(pList);
    FreeMemory(pList);
  }
  SetFatCounters(state, image);
}

// Where a floor read lands: at the start of a page, or 16 bytes past it.
constexpr std::size_t kMisaligned = 16;

// A buffer of at least bytes + offset bytes whose data() lies offset bytes
// past a page boundary, written once so that its pages are mapped before
// the first read, as the FAT copy's are between requests.
class PageBuffer {
 public:
  PageBuffer(std::size_t bytes, std::size_t offset) {
    void* block = nullptr;
    if (::posix_memalign(&block, kPage, bytes + offset) == 0) {
      block_.reset(static_cast<std::uint8_t*>(block));
      std::fill_n(block_.get(), bytes + offset, std::uint8_t{0});
      data_ = block_.get() + offset;
    }
  }
  std::uint8_t* data() const { return data_; }

 private:
  static constexpr std::size_t kPage = 4096;
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> block_;
  std::uint8_t* data_ = nullptr;
};

// BytesPerSector * SectorsPerFAT bytes from the FAT's offset with one pread,
// into a buffer that stays mapped between reads, as the FAT copy does.
void FatRead(benchmark::State& state, const ImageInfo& image, std::size_t offset) {
  const int fd = ::open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
  const PageBuffer buffer(image.FatBytes(), offset);
  if (fd < 0 || buffer.data() == nullptr) {
    state.SkipWithError("the image does not open");
    if (fd >= 0) {
      ::close(fd);
    }
    return;
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    if (!fatextents::bench::ReadFully(fd, image.FatOffset(), buffer.data(), image.FatBytes())) {
      state.SkipWithError("short read of the FAT");
      break;
    }
    benchmark::ClobberMemory();
  }
  ::close(fd);
  SetFatCounters(state, image);
}

// A request and a page-aligned read of its FAT, back to back in every
// iteration (in turn first), each timed on its own. The iteration's time is
// the request's; "floor_us" is the mean of the reads and "ratio" the
// request's time over the read's, over the repetition.
void Paired(benchmark::State& state, const ImageInfo& image, const std::string& hostPath,
            bool knownCluster) {
  using Clock = std::chrono::steady_clock;
  const OpenVolume volume(image);
  const int fd = ::open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
  const PageBuffer buffer(image.FatBytes(), 0);
  std::uint32_t first = 0;
  FILE_LIST_HEADER* pList = nullptr;
  if (!volume.opened() || fd < 0 || buffer.data() == nullptr ||
      GetFATFileExtents(hostPath.c_str(), &pList, &first) != 1) {
    state.SkipWithError("the volume, the image or the request fails");
    if (fd >= 0) {
      ::close(fd);
    }
    return;
  }
  FreeMemory(pList);
  double requestSeconds = 0;
  double floorSeconds = 0;
  bool requestFirst = true;
  const auto request = [&] {
    std::uint32_t cluster = knownCluster ? first : 0;
    FILE_LIST_HEADER* list = nullptr;
    const auto start = Clock::now();
    const int ok = GetFATFileExtents(hostPath.c_str(), &list, &cluster);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(ok);
    FreeMemory(list);
    return std::chrono::duration<double>(end - start).count();
  };
  const auto floor = [&] {
    const auto start = Clock::now();
    const bool ok =
        fatextents::bench::ReadFully(fd, image.FatOffset(), buffer.data(), image.FatBytes());
    benchmark::ClobberMemory();
    const auto end = Clock::now();
    benchmark::DoNotOptimize(ok);
    return std::chrono::duration<double>(end - start).count();
  };
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    double requestTime = 0;
    if (requestFirst) {
      requestTime = request();
      floorSeconds += floor();
    } else {
      floorSeconds += floor();
      requestTime = request();
    }
    requestFirst = !requestFirst;
    requestSeconds += requestTime;
    state.SetIterationTime(requestTime);
  }
  ::close(fd);
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["floor_us"] = iterations > 0 ? floorSeconds / iterations * 1e6 : 0;
  state.counters["ratio"] = floorSeconds > 0 ? requestSeconds / floorSeconds : 0;
  SetFatCounters(state, image);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string file = kDefaultFile;
  static std::vector<ImageInfo> images;  // outlive the registered lambdas
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--file=", 0) == 0) {
      file = arg.substr(7);
      continue;
    }
    ImageInfo info;
    std::string error;
    if (!fatextents::bench::ReadImageInfo(arg, &info, &error)) {
      std::cerr << "fatextents_bench: " << error << '\n';
      return 2;
    }
    images.push_back(info);
  }
  const std::string hostPath = std::string(1, kDrive) + ":" + file;
  for (const ImageInfo& image : images) {
    const std::string label = image.ClusterLabel();
    for (const bool known : {false, true}) {
      const std::string name = known ? "request_known_cluster/" : "request/";
      benchmark::RegisterBenchmark((name + label).c_str(),
                                   [&image, hostPath, known](benchmark::State& state) {
                                     Request(state, image, hostPath, known);
                                   })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("paired_" + name + label).c_str(),
                                   [&image, hostPath, known](benchmark::State& state) {
                                     Paired(state, image, hostPath, known);
                                   })
          ->Unit(benchmark::kMicrosecond)
          ->UseManualTime();
    }
    benchmark::RegisterBenchmark(("fat_read/" + label).c_str(),
                                 [&image](benchmark::State& state) { FatRead(state, image, 0); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        ("fat_read_misaligned/" + label).c_str(),
        [&image](benchmark::State& state) { FatRead(state, image, kMisaligned); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
