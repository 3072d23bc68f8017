// Walking each listed file's chain into runs over the in-memory FAT.
#include "commands/files_runs.h"

namespace fatextents::tool {

ChainRunner::ChainRunner(const VolumeModel& model) : model_(model) {
  // Indexed by cluster number, which runs from 2 to clusterCount + 1, so two more elements than
  // clusters.
  owner_.resize(std::size_t{model.layout.clusterCount} + 2);
}

RunsStop ChainRunner::Walk(std::size_t node, std::vector<ClusterRun>* runs) {
  runs->clear();
  const fatview::Geometry& layout = model_.layout;
  const std::uint32_t bad = layout.Format().badMark;
  // One more than the node, so that 0 can mean a cluster no walk has taken.
  const auto tag = static_cast<std::uint32_t>(node + 1);
  const std::uint32_t* fat = model_.fat.data();
  RunsStop stop;
  std::uint32_t cluster = model_.nodes[node].firstCluster;
  if (cluster == 0) {
    return stop;
  }
  // A bad first cluster stops the walk before it can index owner_ or fat; stop.cluster stays 0.
  if (!layout.IsValidCluster(cluster)) {
    stop.end = RunsEnd::kOutOfRange;
    stop.value = cluster;
    return stop;
  }
  for (;;) {
    const std::uint32_t owner = owner_[cluster];
    // Tested before the cluster is taken, which bounds the loop: each pass takes a cluster not
    // taken before, so a circular chain ends at its first repeat.
    if (owner != 0) {
      stop.end = owner == tag ? RunsEnd::kLoop : RunsEnd::kJoin;
      stop.other = owner - 1u;
      stop.value = cluster;
      return stop;
    }
    owner_[cluster] = tag;
    ++stop.clusters;
    // A cluster right after the last run lengthens it: the chain 5, 6, 7, 9 gives the runs {5, 3}
    // and {9, 1}.
    if (!runs->empty() && runs->back().start + runs->back().count == cluster) {
      ++runs->back().count;
    } else {
      runs->push_back(ClusterRun{cluster, 1});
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
        stop.end = RunsEnd::kEndMark;
        break;
      case EntryKind::kFree:
        stop.end = RunsEnd::kFree;
        break;
      case EntryKind::kBad:
        stop.end = RunsEnd::kBad;
        break;
      case EntryKind::kOutOfRange:
        stop.end = RunsEnd::kOutOfRange;
        break;
    }
    return stop;
  }
}

}  // namespace fatextents::tool
