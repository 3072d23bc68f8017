// The entries that joining chains run into, found by walking again.
#include "analysis/joined_entries.h"

#include <algorithm>

#include "analysis/chain_runs.h"
#include "text/utf8.h"

namespace fatextents::tool {

namespace {
constexpr char kDrive = 'C';
// The most runs of a chain held at once; a longer chain's are walked again.
constexpr std::size_t kHeldRuns = std::size_t{1} << 14;
}  // namespace

JoinedEntries::JoinedEntries(const fatview::Geometry& layout,
                             const ClusterArray<std::uint32_t>& fat, const fatview::CodePage& page,
                             const std::unordered_set<std::string>* targets,
                             std::vector<std::uint32_t> clusters)
    : PathWalk(layout, page, kDrive, targets),
      fat_(fat),
      runner_(layout, fat),
      clusters_(std::move(clusters)),
      joiner_(page, PathForms::kPlain) {
  std::sort(clusters_.begin(), clusters_.end());
  clusters_.erase(std::unique(clusters_.begin(), clusters_.end()), clusters_.end());
}

const std::string& JoinedEntries::PathOf(std::uint32_t cluster) const {
  static const std::string kNone;
  const auto found = paths_.find(cluster);
  return found == paths_.end() ? kNone : found->second;
}

void JoinedEntries::Node(const WalkedEntry& entry, const std::shared_ptr<const NodePaths>& under,
                         bool selected) {
  if (!selected) {
    return;
  }
  runs_.clear();
  const ChainStop stop = runner_.Walk(entry.firstCluster, &runs_, kHeldRuns);
  std::string path;  // the entry's, put together at its first such cluster
  const auto look = [&](std::span<const ClusterRun> runs) {
    for (const ClusterRun& run : runs) {
      // The runs of a walk hold the clusters given to it, and no other.
      for (auto at = std::lower_bound(clusters_.begin(), clusters_.end(), run.start);
           at != clusters_.end() && *at - run.start < run.count; ++at) {
        if (path.empty()) {
          if (entry.root) {
            path = under->path;
          } else {
            joiner_.Entry(*under, entry.name, entry.shortName, &scratch_);
            path = ValidUtf8(scratch_.path);
          }
        }
        paths_[*at] = path;
      }
    }
  };
  if (stop.held) {
    look(runs_);
  } else {
    ChainRuns(fat_, entry.firstCluster, stop.clusters, stop.runs).ForEachBlock(look);
  }
}

}  // namespace fatextents::tool
