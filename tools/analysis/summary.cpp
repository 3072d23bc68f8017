// Counting and listing what the chains showed.
#include "analysis/summary.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "analysis/claims.h"
#include "analysis/lost_chains.h"
#include "walk/fat_counts.h"

namespace fatextents::tool {

template <class Claims>
void Summarize(const VolumeModel& model, std::size_t topCount, const Claims& claims,
               std::uint64_t claimedInUse, VolumeAnalysis& out) {
  const fatview::Geometry& layout = model.layout;
  // Clusters a size needs, with a shift where the cluster size is a power of
  // two (as on every volume the FAT format allows): a division per file is
  // a good part of the cost of a small file.
  const std::uint64_t clusterBytes = layout.ClusterBytes();
  const bool powerOfTwo = std::has_single_bit(clusterBytes);
  const int clusterShift = powerOfTwo ? std::countr_zero(clusterBytes) : 0;
  auto clustersFor = [&](std::uint64_t size) {
    return static_cast<std::uint32_t>(powerOfTwo ? (size + clusterBytes - 1) >> clusterShift
                                                 : (size + clusterBytes - 1) / clusterBytes);
  };
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const FileNode& node = model.nodes[i];
    const ChainInfo& info = out.chains[i];
    if (node.isDirectory) {
      // The FAT32 root is walked like any directory but counted with none.
      if (!model.IsRoot(i)) {
        ++out.directories;
        if (info.fragments > 1) {
          ++out.fragmentedDirectories;
        }
      }
    } else {
      ++out.files;
      if (info.clusters > 0) {
        ++out.filesWithClusters;
        out.fileFragments += info.fragments;
      }
      if (info.fragments > 1) {
        ++out.fragmentedFiles;
      }
      if (info.end != ChainEnd::kLoop) {
        const std::uint32_t needed = clustersFor(node.size);
        if (needed != info.clusters) {
          out.sizeMismatches.push_back({i, needed, info.clusters});
        }
      }
    }
    // A directory entry with no first cluster is broken; a file's is empty.
    const bool brokenDirectory = node.isDirectory && info.end == ChainEnd::kNone;
    if (brokenDirectory || (info.end != ChainEnd::kEndMark && info.end != ChainEnd::kNone)) {
      out.brokenChains.push_back(i);
    }
    if (info.fragments > 1) {
      out.mostFragmented.push_back(i);
    }
  }
  // The topCount with the most runs, ties in node order: the front of the
  // whole list sorted so, without sorting the rest of it.
  const std::size_t kept = std::min(topCount, out.mostFragmented.size());
  std::partial_sort(out.mostFragmented.begin(),
                    out.mostFragmented.begin() + static_cast<std::ptrdiff_t>(kept),
                    out.mostFragmented.end(), [&](std::size_t a, std::size_t b) {
                      const std::uint32_t runsA = out.chains[a].fragments;
                      const std::uint32_t runsB = out.chains[b].fragments;
                      return runsA > runsB || (runsA == runsB && a < b);
                    });
  out.mostFragmented.resize(kept);

  // Free, bad and used from the FAT alone; the lost clusters are the
  // clusters in use less those the chain walks claimed.
  const FatCounts counts = model.fatCounts ? *model.fatCounts : CountFat(model);
  out.clustersFree = counts.free;
  out.clustersBad = counts.bad;
  out.clustersUsed = static_cast<std::uint64_t>(layout.clusterCount) - counts.free - counts.bad;
  out.clustersLost = out.clustersUsed - claimedInUse;
  out.freeRuns = counts.freeRuns;
  out.largestFreeRun = counts.largestFreeRun;
  if (out.clustersLost > 0) {
    FindLostChains(model, claims, out);
  }
}

template void Summarize(const VolumeModel& model, std::size_t topCount, const OwnerClaims& claims,
                        std::uint64_t claimedInUse, VolumeAnalysis& out);
template void Summarize(const VolumeModel& model, std::size_t topCount, const BitClaims& claims,
                        std::uint64_t claimedInUse, VolumeAnalysis& out);

}  // namespace fatextents::tool
