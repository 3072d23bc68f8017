// The floor under a whole-volume walk: the time of reading the first FAT once
// and every directory cluster once, with plain preads from the page cache and
// nothing else. The clusters are found first, untimed, through the read-only
// volume view.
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
#include <string>
#include <vector>

#include "bench_image.h"
#include "fatview/dir_entry.h"
#include "fatview/fat_lookup.h"
#include "fatview/volume.h"
#include "ondisk/fat_entry.h"
#include "platform/posix/fd_byte_source.h"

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

// Every cluster of every directory but the FAT16 root region, in walk order.
// False when a directory cannot be listed.
bool CollectDirectoryClusters(fatview::Volume& volume, std::vector<std::uint32_t>* clusters,
                              std::uint64_t* directories, std::string* error) {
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
    for (std::uint32_t steps = 0; g.IsValidCluster(cluster) && steps < g.clusterCount; ++steps) {
      clusters->push_back(cluster);
      std::uint32_t next = 0;
      if (!volume.NextCluster(cluster, &next)) {
        break;
      }
      cluster = next;
    }
  }
  return true;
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
  fatview::FdByteSource source(fd);
  fatview::Volume volume;
  std::vector<std::uint32_t> clusters;
  std::uint64_t directories = 0;
  HeldFat held;
  if (!volume.Open(source, &error) || !held.Load(fd, image, volume.geometry(), &error)) {
    ::close(fd);
    return Complain(imagePath + ": " + error);
  }
  volume.UseFatEntries(&held);
  if (!CollectDirectoryClusters(volume, &clusters, &directories, &error)) {
    ::close(fd);
    return Complain(imagePath + ": " + error);
  }
  const fatview::Geometry& g = volume.geometry();
  const std::uint32_t clusterBytes = g.ClusterBytes();
  const std::uint64_t rootRegionBytes =
      g.type == fatview::FatType::kFat32
          ? 0
          : static_cast<std::uint64_t>(g.rootDirSectors) * g.bytesPerSector;

  std::vector<std::uint8_t> fat(image.FatBytes());
  std::vector<std::uint8_t> block(std::max<std::uint64_t>(clusterBytes, rootRegionBytes));
  std::vector<double> seconds;
  for (long r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = fatextents::bench::ReadFully(fd, image.FatOffset(), fat.data(), fat.size());
    if (rootRegionBytes != 0) {
      ok = ok && fatextents::bench::ReadFully(
                     fd, static_cast<std::uint64_t>(g.rootDirSector) * g.bytesPerSector,
                     block.data(), rootRegionBytes);
    }
    for (const std::uint32_t cluster : clusters) {
      ok = ok &&
           fatextents::bench::ReadFully(fd, g.ClusterOffset(cluster), block.data(), clusterBytes);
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
        image.FatOffset(), image.FatBytes(),
        clusterBytes,      static_cast<std::uint64_t>(g.rootDirSector) * g.bytesPerSector,
        rootRegionBytes,   clusters.size()};
    for (const std::uint32_t cluster : clusters) {
      plan.push_back(g.ClusterOffset(cluster));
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
            << ", \"directory_clusters\": " << clusters.size()
            << ", \"cluster_bytes\": " << clusterBytes << ", \"seconds\": " << std::fixed
            << std::setprecision(9) << seconds[seconds.size() / 2] << "}\n";
  return 0;
}
