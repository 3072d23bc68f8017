// What a walk's progress bar is told: the bytes of the FAT read, on the
// thread that reads it, and the bytes of the directories listed with an
// estimate of those still to list, on the walk's; each update hands on the
// sum of both against the sum of what there is to read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "fatview/geometry.h"

namespace fatextents::tool {

class ReadTally {
 public:
  using Callback = std::function<void(std::uint64_t done, std::uint64_t total)>;

  // Before any directory is listed, the root's first cluster (the FAT16
  // root region) is what is known to be left. tell may be empty.
  ReadTally(const fatview::Geometry& layout, Callback tell)
      : clusterBytes_(layout.ClusterBytes()),
        directoryBytesLeft_(layout.FatBits() == 32
                                ? layout.ClusterBytes()
                                : std::uint64_t{layout.rootDirSectors} * layout.bytesPerSector),
        tell_(std::move(tell)) {}

  // From any thread.
  void FatRead(std::uint64_t bytesRead, std::uint64_t bytes) {
    fatBytes_.store(bytes, std::memory_order_relaxed);
    fatBytesRead_.store(bytesRead, std::memory_order_relaxed);
    Tell();
  }
  void FatSize(std::uint64_t bytes) { fatBytes_.store(bytes, std::memory_order_relaxed); }
  // A directory of clusterBytes each is what is left of each one not listed.
  void Listed(std::uint64_t bytesListed, std::uint64_t directoriesLeft) {
    directoryBytesRead_.store(bytesListed, std::memory_order_relaxed);
    directoryBytesLeft_.store(directoriesLeft * clusterBytes_, std::memory_order_relaxed);
    Tell();
  }

  void Tell() const {
    if (tell_) {
      const std::uint64_t done = fatBytesRead_.load(std::memory_order_relaxed) +
                                 directoryBytesRead_.load(std::memory_order_relaxed);
      const std::uint64_t total = fatBytes_.load(std::memory_order_relaxed) +
                                  directoryBytesRead_.load(std::memory_order_relaxed) +
                                  directoryBytesLeft_.load(std::memory_order_relaxed);
      tell_(done < total ? done : total, total);
    }
  }

 private:
  std::uint64_t clusterBytes_;
  std::atomic<std::uint64_t> fatBytesRead_{0};
  std::atomic<std::uint64_t> fatBytes_{0};
  std::atomic<std::uint64_t> directoryBytesRead_{0};
  std::atomic<std::uint64_t> directoryBytesLeft_;
  Callback tell_;
};

}  // namespace fatextents::tool
