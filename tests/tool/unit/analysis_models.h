// Small in-memory models for the analysis tests: a FAT of a few dozen
// entries and a handful of files built by hand, and the analysis taken both
// ways it can be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "model/volume_model.h"

namespace fatextents::tool {

inline constexpr std::uint32_t kEnd16 = 0xFFFF;
inline constexpr std::uint32_t kBad16 = 0xFFF7;
inline constexpr std::uint32_t kTypeEnd =
    0xFFFFFFFF;  // Chain(): the end mark of the model's FAT type

// A FAT16 model of 40 data clusters (2..41) with 512-byte clusters.
struct ModelBuilder {
  VolumeModel model;
  explicit ModelBuilder(int fatBits = 16, std::uint32_t clusters = 40) {
    model.layout.type = fatBits == 32 ? fatview::FatType::kFat32 : fatview::FatType::kFat16;
    model.layout.clusterCount = clusters;
    model.layout.bytesPerSector = 512;
    model.layout.sectorsPerCluster = 1;
    model.layout.firstDataSector = 10;
    model.fat.assign(clusters + 2, 0);
    model.fat[0] = 0xFFF8;
    model.fat[1] = fatBits == 32 ? 0x0FFFFFFF : kEnd16;
  }
  // Links the clusters in this order and ends the chain with end.
  ModelBuilder& Chain(std::initializer_list<std::uint32_t> clusters, std::uint32_t end = kTypeEnd) {
    if (end == kTypeEnd) {
      end = model.layout.FatBits() == 32 ? 0x0FFFFFFF : kEnd16;
    }
    const std::vector<std::uint32_t> c(clusters);
    for (std::size_t i = 0; i < c.size(); ++i) {
      model.fat[c[i]] = i + 1 < c.size() ? c[i + 1] : end;
    }
    return *this;
  }
  ModelBuilder& File(const std::string& path, std::uint32_t first, std::uint32_t size) {
    model.AddNode(path, first, size, false);
    return *this;
  }
  ModelBuilder& Dir(const std::string& path, std::uint32_t first) {
    model.AddNode(path, first, 0, true);
    return *this;
  }
};

// Analyze both ways: with every cluster's owner, and with a bit per cluster
// that gives way to the owners at the first circle or cross-link. Every
// figure must be the same (checked with EXPECT); the owners' analysis is
// returned.
VolumeAnalysis AnalyzeBoth(const VolumeModel& model, std::size_t top);

}  // namespace fatextents::tool
