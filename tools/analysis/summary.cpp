// Counting and listing what the chains showed.
#include "analysis/summary.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>

#include "analysis/claims.h"
#include "analysis/lost_chains.h"
#include "walk/fat_counts.h"

namespace fatextents::tool {

NodeTally::NodeTally(const fatview::Geometry& layout) : clustersFor_(layout.ClusterBytes()) {}

namespace {

// The lists of every tally one after another, in node order: each tally's
// list rises already, and the lists of a parallel walk interleave.
template <class T, class Node>
std::vector<T> Joined(std::vector<NodeTally>& tallies, std::vector<T> NodeTally::*list,
                      const Node& node) {
  std::vector<T> out;
  if (tallies.size() == 1) {
    out = std::move(tallies.front().*list);
    return out;
  }
  std::size_t total = 0;
  for (const NodeTally& t : tallies) {
    total += (t.*list).size();
  }
  out.reserve(total);
  for (NodeTally& t : tallies) {
    std::move((t.*list).begin(), (t.*list).end(), std::back_inserter(out));
    (t.*list).clear();
  }
  std::sort(out.begin(), out.end(), [&](const T& a, const T& b) { return node(a) < node(b); });
  return out;
}

}  // namespace

void NodeTally::AddUp(std::vector<NodeTally>& tallies, std::size_t topCount, VolumeAnalysis& out) {
  for (NodeTally& t : tallies) {
    out.files += t.files_;
    out.directories += t.directories_;
    out.filesWithClusters += t.filesWithClusters_;
    out.fragmentedFiles += t.fragmentedFiles_;
    out.fragmentedDirectories += t.fragmentedDirectories_;
    out.fileFragments += t.fileFragments_;
    t.files_ = t.directories_ = t.filesWithClusters_ = 0;
    t.fragmentedFiles_ = t.fragmentedDirectories_ = t.fileFragments_ = 0;
  }
  const auto itself = [](std::size_t node) { return node; };
  out.sizeMismatches =
      Joined(tallies, &NodeTally::sizeMismatches_, [](const SizeMismatch& m) { return m.node; });
  out.brokenChains = Joined(tallies, &NodeTally::brokenChains_, itself);
  // The topCount with the most runs, ties in node order: the front of the
  // whole list sorted so, without sorting the rest of it.
  std::vector<std::size_t> top;
  for (NodeTally& t : tallies) {
    std::move(t.fragmented_.begin(), t.fragmented_.end(), std::back_inserter(top));
    t.fragmented_.clear();
  }
  const std::size_t kept = std::min(topCount, top.size());
  std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(kept), top.end(),
                    [&](std::size_t a, std::size_t b) {
                      const std::uint32_t runsA = out.chains[a].fragments;
                      const std::uint32_t runsB = out.chains[b].fragments;
                      return runsA > runsB || (runsA == runsB && a < b);
                    });
  top.resize(kept);
  out.mostFragmented = std::move(top);
}

template <class Claims>
void SummarizeClusters(const VolumeModel& model, const Claims& claims, std::uint64_t claimedInUse,
                       VolumeAnalysis& out) {
  // Free, bad and used from the FAT alone; the lost clusters are the
  // clusters in use less those the chain walks claimed.
  const FatCounts counts = model.fatCounts ? *model.fatCounts : CountFat(model);
  out.clustersFree = counts.free;
  out.clustersBad = counts.bad;
  out.clustersUsed =
      static_cast<std::uint64_t>(model.layout.clusterCount) - counts.free - counts.bad;
  out.clustersLost = out.clustersUsed - claimedInUse;
  // Past the end of an image cut short, what nothing reached may well be
  // reached from a directory that is not there to read.
  for (std::uint64_t c = std::max<std::uint64_t>(2, model.firstUnreadableCluster);
       c <= model.layout.MaxCluster(); ++c) {
    const auto cluster = static_cast<std::uint32_t>(c);
    const EntryKind kind = ClassifyEntry(model.layout, model.fat[cluster]);
    if (kind != EntryKind::kFree && kind != EntryKind::kBad) {
      ++out.clustersUnreadable;
      out.clustersLost -= claims.Owner(cluster) == 0 ? 1u : 0u;
    }
  }
  out.freeRuns = counts.freeRuns;
  out.largestFreeRun = counts.largestFreeRun;
  out.freeRunSizes = counts.freeRunSizes;
  if (out.clustersLost > 0) {
    FindLostChains(model, claims, out);
  }
}

template void SummarizeClusters(const VolumeModel& model, const OwnerClaims& claims,
                                std::uint64_t claimedInUse, VolumeAnalysis& out);
template void SummarizeClusters(const VolumeModel& model, const BitClaims& claims,
                                std::uint64_t claimedInUse, VolumeAnalysis& out);

}  // namespace fatextents::tool
