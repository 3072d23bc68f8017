// Walking each listed file's chain into runs over the in-memory FAT.
#include "analysis/chain_runner.h"

#include <algorithm>

#include "analysis/links_ahead.h"

namespace fatextents::tool {
namespace {

constexpr std::uint32_t kBlock = 64;  // the clusters of one word of the bits

}  // namespace

ChainRunner::ChainRunner(const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat)
    : layout_(layout), fat_(fat) {
  taken_.resize((std::size_t{layout.clusterCount} + 2) / 64 + 1);
}

bool ChainRunner::AmongFirst(std::uint32_t first, std::uint32_t clusters,
                             std::uint32_t cluster) const {
  // The walk took the clusters in the FAT's order, each entry leading to
  // the next: the same steps again, without the bits.
  std::uint32_t at = first;
  for (std::uint32_t k = 0; k < clusters; ++k, at = fat_[at]) {
    if (at == cluster) {
      return true;
    }
  }
  return false;
}

ChainStop ChainRunner::Walk(std::uint32_t first, std::vector<ClusterRun>* runs, std::size_t keep) {
  const fatview::Geometry& layout = layout_;
  const std::uint32_t bad = layout.Format().badMark;
  const std::uint32_t* fat = fat_.data();
  const std::size_t begin = runs->size();  // this chain's runs start here
  ChainStop stop;
  std::uint32_t cluster = first;
  if (cluster == 0) {
    return stop;
  }
  if (!layout.IsValidCluster(cluster)) {
    stop.end = ChainEnd::kOutOfRange;
    stop.value = cluster;
    return stop;
  }
  // The run being walked, appended once it ends.
  ClusterRun run;
  const auto put = [&] {
    if (!stop.held) {
      return;
    }
    if (runs->size() - begin < keep) {
      runs->push_back(run);
    } else {
      stop.held = false;
      runs->resize(begin);
    }
  };
  // A block taken whole ends at or below this cluster, so that its last
  // entry leads to a data cluster below the bad mark.
  const std::uint32_t blockLimit = std::min(layout.MaxCluster(), bad - 1);
  for (;;) {
    if ((cluster & (kBlock - 1)) == 0 && run.count != 0 && run.start + run.count == cluster) {
      // Inside a run, a word of clusters nobody took that each lead to the
      // next are taken at once: a long file costs a step per 64 clusters.
      while (blockLimit - cluster >= kBlock && cluster <= blockLimit && taken_[cluster >> 6] == 0 &&
             LinksAhead<kBlock>(fat, cluster)) {
        taken_[cluster >> 6] = ~std::uint64_t{0};
        run.count += kBlock;
        stop.clusters += kBlock;
        cluster += kBlock;
      }
    }
    std::uint64_t& word = taken_[cluster >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (cluster & 63);
    const bool taken = (word & bit) != 0;
    word |= bit;
    if (taken) {
      // A cluster of this chain's own runs, or of an earlier chain's.
      bool own = cluster - run.start < run.count;
      if (stop.held) {
        for (std::size_t k = begin; k < runs->size() && !own; ++k) {
          own = cluster - (*runs)[k].start < (*runs)[k].count;
        }
      } else if (!own) {
        own = AmongFirst(first, stop.clusters, cluster);
      }
      stop.end = own ? ChainEnd::kLoop : ChainEnd::kJoin;
      stop.value = cluster;
      break;
    }
    ++stop.clusters;
    if (run.count != 0 && run.start + run.count == cluster) {
      ++run.count;
    } else {
      if (run.count != 0) {
        put();
      }
      run = ClusterRun{cluster, 1};
      ++stop.runs;
    }
    const std::uint32_t value = fat[cluster];
    stop.cluster = cluster;
    stop.value = value;
    if (value < bad && layout.IsValidCluster(value)) {
      cluster = value;
      continue;
    }
    switch (ClassifyEntry(layout, value)) {
      case EntryKind::kNext:  // taken above
      case EntryKind::kEnd:
        stop.end = ChainEnd::kEndMark;
        break;
      case EntryKind::kFree:
        stop.end = ChainEnd::kFree;
        break;
      case EntryKind::kBad:
        stop.end = ChainEnd::kBad;
        break;
      case EntryKind::kOutOfRange:
        stop.end = ChainEnd::kOutOfRange;
        break;
    }
    break;
  }
  if (run.count != 0) {
    put();
  }
  return stop;
}

}  // namespace fatextents::tool
