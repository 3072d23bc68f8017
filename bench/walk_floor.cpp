// The floor under a whole-volume walk: the time of reading the first FAT once
// and every directory once, a pread per run of consecutive clusters, from the
// page cache into page-aligned buffers, and nothing else. The runs are found
// first, untimed, through the read-only volume view.
//
// Usage: fatextents_walk_floor IMAGE [REPEATS [PLAN]]
// Prints one JSON object on stdout; the time is the median of the repeats.
// With PLAN, also writes there what was read, for fatextents_read_floor (the
// same reads in a process of their own).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_image.h"
#include "bytesource/fd_byte_source.h"
#include "fatview/dir_entry.h"
#include "fatview/fat_lookup.h"
#include "fatview/volume.h"
#include "ondisk/fat_entry.h"

namespace {

namespace fatview = fatextents::fatview;

// The first FAT, read whole, as the view's entries: the clusters are found
// without a read of a FAT sector each.
class HeldFat final : public fatview::FatEntries {
 public:
  bool Load(int fd, const fatextents::bench::ImageInfo& image, const fatview::Geometry& g,
            std::string* error) {
    bytes_.resize(image.FatBytes());
    format_ = &g.Format();
    if (!fatextents::bench::ReadFully(fd, image.FatOffset(), bytes_.data(), bytes_.size())) {
      *error = "FAT cannot be read";
      return false;
    }
    return true;
  }
  bool Entry(std::uint32_t cluster, std::uint32_t* value) override {
    const std::uint64_t offset = format_->offset(cluster);
    if (offset + format_->span > bytes_.size()) {
      return false;
    }
    *value = format_->decode(cluster, bytes_.data() + offset);
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  const fatextents::FatFormat* format_ = nullptr;
};

int Complain(const std::string& text) {
  std::cerr << "fatextents_walk_floor: " << text << '\n';
  return 2;
}

// A run of consecutive clusters of one directory: what one pread reads.
struct Run {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};

// Every directory but the FAT16 root region as runs of consecutive clusters,
// in walk order. False when a directory cannot be listed.
bool CollectDirectoryRuns(fatview::Volume& volume, std::vector<Run>* runs,
                          std::uint64_t* clusterCount, std::uint64_t* directories,
                          std::string* error) {
  const fatview::Geometry& g = volume.geometry();
  std::vector<std::uint32_t> pending = {0};
  while (!pending.empty()) {
    const std::uint32_t first = pending.back();
    pending.pop_back();
    ++*directories;
    if (!volume.ListDirectory(
            first,
            [&](const fatview::DirEntry& entry) {
              if (entry.IsDirectory() && !entry.IsDotEntry() && !entry.IsVolumeLabel() &&
                  entry.firstCluster != 0) {
                pending.push_back(entry.firstCluster);
              }
              return true;
            },
            error)) {
      return false;
    }
    std::uint32_t cluster = first == 0 ? g.rootCluster : first;
    if (first == 0 && g.type != fatview::FatType::kFat32) {
      continue;  // the root region is read as one block
    }
    std::uint32_t previous = 0;
    for (std::uint32_t steps = 0; g.IsValidCluster(cluster) && steps < g.clusterCount; ++steps) {
      ++*clusterCount;
      if (steps > 0 && cluster == previous + 1) {
        runs->back().bytes += g.ClusterBytes();
      } else {
        runs->push_back(Run{g.ClusterOffset(cluster), g.ClusterBytes()});
      }
      previous = cluster;
      std::uint32_t next = 0;
      if (!volume.NextCluster(cluster, &next)) {
        break;
      }
      cluster = next;
    }
  }
  return true;
}

// bytes of memory at a page boundary, as the buffers of every floor are: a
// read into an address 16 bytes past one (where malloc puts large blocks)
// copies out of the page cache several times slower.
std::unique_ptr<std::uint8_t, decltype(&std::free)> PageAligned(std::uint64_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, 4096, bytes) != 0) {
    p = nullptr;
  }
  return {static_cast<std::uint8_t*>(p), &std::free};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return Complain("usage: fatextents_walk_floor IMAGE [REPEATS]");
  }
  const std::string imagePath = argv[1];
  const long repeats = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 15;
  fatextents::bench::ImageInfo image;
  std::string error;
  if (repeats < 1 || !fatextents::bench::ReadImageInfo(imagePath, &image, &error)) {
    return Complain(error.empty() ? "bad count" : error);
  }
  const int fd = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Complain(imagePath + ": cannot open");
  }
  fatextents::bytesource::FdByteSource source(fd);
  fatview::Volume volume;
  std::uint64_t directories = 0;
  HeldFat held;
  if (!volume.Open(source, &error) || !held.Load(fd, image, volume.geometry(), &error)) {
    ::close(fd);
    return Complain(imagePath + ": " + error);
  }
  volume.UseFatEntries(&held);
  std::vector<Run> runs;
  std::uint64_t clusterCount = 0;
  if (!CollectDirectoryRuns(volume, &runs, &clusterCount, &directories, &error)) {
    ::close(fd);
    return Complain(imagePath + ": " + error);
  }
  const fatview::Geometry& g = volume.geometry();
  const std::uint64_t rootRegionBytes =
      g.type == fatview::FatType::kFat32
          ? 0
          : static_cast<std::uint64_t>(g.rootDirSectors) * g.bytesPerSector;
  std::uint64_t largestRun = 0;
  for (const Run& run : runs) {
    largestRun = std::max(largestRun, run.bytes);
  }

  const auto fat = PageAligned(image.FatBytes());
  const auto block = PageAligned(std::max(largestRun, rootRegionBytes));
  if (!fat || !block) {
    ::close(fd);
    return Complain("no memory");
  }
  std::vector<double> seconds;
  for (long r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = fatextents::bench::ReadFully(fd, image.FatOffset(), fat.get(), image.FatBytes());
    if (rootRegionBytes != 0) {
      ok = ok && fatextents::bench::ReadFully(
                     fd, static_cast<std::uint64_t>(g.rootDirSector) * g.bytesPerSector,
                     block.get(), rootRegionBytes);
    }
    for (const Run& run : runs) {
      ok = ok && fatextents::bench::ReadFully(fd, run.offset, block.get(), run.bytes);
    }
    const auto stop = std::chrono::steady_clock::now();
    if (!ok) {
      ::close(fd);
      return Complain("short read");
    }
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  ::close(fd);
  if (argc > 3) {
    std::vector<std::uint64_t> plan = {
        image.FatOffset(),
        image.FatBytes(),
        static_cast<std::uint64_t>(g.rootDirSector) * g.bytesPerSector,
        rootRegionBytes,
        largestRun,
        runs.size()};
    for (const Run& run : runs) {
      plan.push_back(run.offset);
      plan.push_back(run.bytes);
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(plan.data()),
              static_cast<std::streamsize>(plan.size() * sizeof(std::uint64_t)));
    if (!out) {
      return Complain(std::string(argv[3]) + ": cannot write the plan");
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::cout << "{\"fat_bytes\": " << image.FatBytes() << ", \"directories\": " << directories
            << ", \"directory_clusters\": " << clusterCount
            << ", \"directory_runs\": " << runs.size()
            << ", \"cluster_bytes\": " << g.ClusterBytes() << ", \"seconds\": " << std::fixed
            << std::setprecision(9) << seconds[seconds.size() / 2] << "}\n";
  return 0;
}
