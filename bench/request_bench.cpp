// One GetFATFileExtents request for a file three directories deep, next to a
// plain read of as many FAT bytes from the same image: every request reads
// the whole first FAT again, so that read is the floor a request stands on.
//
// Usage: fatextents_bench [benchmark flags] [--file=HOST_PATH] IMAGE...
// HOST_PATH is the file's path after the drive ("\Dir\File.bin").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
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

// BytesPerSector * SectorsPerFAT bytes from the FAT's offset with one pread,
// into a buffer that stays mapped between reads, as the FAT copy does.
void FatRead(benchmark::State& state, const ImageInfo& image) {
  const int fd = ::open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("the image does not open");
    return;
  }
  std::vector<std::uint8_t> buffer(image.FatBytes());
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    if (!fatextents::bench::ReadFully(fd, image.FatOffset(), buffer.data(), buffer.size())) {
      state.SkipWithError("short read of the FAT");
      break;
    }
    benchmark::ClobberMemory();
  }
  ::close(fd);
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
    benchmark::RegisterBenchmark(
        ("request/" + label).c_str(),
        [&image, hostPath](benchmark::State& state) { Request(state, image, hostPath, false); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        ("request_known_cluster/" + label).c_str(),
        [&image, hostPath](benchmark::State& state) { Request(state, image, hostPath, true); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("fat_read/" + label).c_str(),
                                 [&image](benchmark::State& state) { FatRead(state, image); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
