// The report's figures from the walked chains and the FAT's counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/clusters_for_size.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// The figures of nodes counted one at a time: by one walk in node order, or
// by each thread of a parallel walk over the nodes it took (in rising node
// order), a tally of its own each, put together afterwards (AddUp).
class NodeTally {
 public:
  explicit NodeTally(const fatview::Geometry& layout);

  // Counts node, whose chain gave info.
  void Count(const VolumeModel& model, std::size_t node, const ChainInfo& info) {
    const FileNode& n = model.nodes[node];
    if (n.isDirectory) {
      // The FAT32 root is walked like any directory but counted with none.
      if (!model.IsRoot(node)) {
        ++directories_;
        fragmentedDirectories_ += info.fragments > 1 ? 1 : 0;
      }
    } else if (!model.IsStructure(node)) {
      ++files_;
      if (info.clusters > 0) {
        ++filesWithClusters_;
        fileFragments_ += info.fragments;
      }
      fragmentedFiles_ += info.fragments > 1 ? 1 : 0;
      if (info.end != ChainEnd::kLoop) {
        const std::uint32_t needed = ClustersFor(n.Size());
        if (needed != info.clusters) {
          sizeMismatches_.push_back({node, needed, info.clusters});
        }
      }
    }
    // A directory entry with no first cluster is broken; a file's is empty.
    const bool brokenDirectory = n.isDirectory && info.end == ChainEnd::kNone;
    if (brokenDirectory || (info.end != ChainEnd::kEndMark && info.end != ChainEnd::kNone)) {
      brokenChains_.push_back(node);
    }
    if (info.fragments > 1) {
      fragmented_.push_back(node);
    }
  }

  // Puts the tallies together into out: the counts summed, the lists in node
  // order, mostFragmented cut to the topCount with the most runs (ties in
  // node order). The tallies are left empty.
  static void AddUp(std::vector<NodeTally>& tallies, std::size_t topCount, VolumeAnalysis& out);

 private:
  std::uint32_t ClustersFor(std::uint64_t size) const {
    return static_cast<std::uint32_t>(clustersFor_(size));
  }

  ClustersForSize clustersFor_;
  std::uint64_t files_ = 0;
  std::uint64_t directories_ = 0;
  std::uint64_t filesWithClusters_ = 0;
  std::uint64_t fragmentedFiles_ = 0;
  std::uint64_t fragmentedDirectories_ = 0;
  std::uint64_t fileFragments_ = 0;
  std::vector<std::size_t> fragmented_;  // nodes with more than one run
  std::vector<SizeMismatch> sizeMismatches_;
  std::vector<std::size_t> brokenChains_;
};

// The figures of the clusters: the FAT's counts, the clusters lost (in use
// less claimedInUse, the clusters in use that the walks claimed) and the
// lost chains, through claims, which hold every claimed cluster. Made for
// OwnerClaims and BitClaims.
template <class Claims>
void SummarizeClusters(const VolumeModel& model, const Claims& claims, std::uint64_t claimedInUse,
                       VolumeAnalysis& out);

}  // namespace fatextents::tool
