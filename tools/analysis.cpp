// Walks every chain once over the in-memory FAT, then scans the FAT once for
// free runs and lost clusters.
#include "analysis.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

namespace fatextents::tool {

namespace {

// Walks one chain, claiming its clusters for node. A cluster this walk has
// already claimed (owner is node) means the chain came back on itself; the
// clusters of other nodes that it runs into (cross-links, rare) are kept in
// a set of their own for the same check. So the walk takes at most
// clusterCount steps and needs no array of its own. Adds to *claimedInUse
// the clusters it claims first whose entry is neither free nor bad, so that
// the lost clusters are the clusters in use less those, without a second
// look at the owners. The counts are kept in locals for the same reason as
// in CountClusters.
ChainInfo WalkChain(const VolumeModel& model, std::size_t node, VolumeAnalysis& out,
                    std::map<std::pair<std::size_t, std::size_t>, CrossLink>& links,
                    std::uint64_t* claimedInUse) {
  const VolumeLayout& layout = model.layout;
  const auto tag = static_cast<std::uint32_t>(node + 1);
  ChainInfo info;
  std::uint32_t cluster = model.nodes[node].firstCluster;
  if (cluster == 0) {
    return info;
  }
  if (!layout.IsDataCluster(cluster)) {
    info.end = ChainEnd::kOutOfRange;
    info.stopValue = cluster;
    return info;
  }
  const std::uint32_t bad = layout.fatBits == 32 ? 0x0FFFFFF7u : 0xFFF7u;
  std::uint32_t* owners = out.owner.data();
  const std::uint32_t* fat = model.fat.data();
  std::unordered_set<std::uint32_t> foreign;
  std::uint32_t clusters = 0;
  std::uint32_t fragments = 0;
  std::uint64_t claimed = 0;
  // Cluster numbers start at 2, so no cluster follows "previous" 0.
  std::uint32_t previous = 0;
  for (;;) {
    std::uint32_t& owner = owners[cluster];
    const std::uint32_t value = fat[cluster];
    if (owner == 0) {
      owner = tag;
      claimed += value != 0 && value != bad ? 1 : 0;
    } else {
      if (owner == tag || !foreign.insert(cluster).second) {
        info.end = ChainEnd::kLoop;
        info.stopValue = cluster;
        break;
      }
      out.crossLinked[cluster] = true;
      CrossLink& link = links[{owner - 1, node}];
      if (link.clusters == 0 || cluster < link.firstShared) {
        link.firstShared = cluster;
      }
      link.first = owner - 1;
      link.second = node;
      ++link.clusters;
    }
    ++clusters;
    fragments += cluster != previous + 1 ? 1 : 0;
    if (value < bad && layout.IsDataCluster(value)) {
      previous = cluster;
      cluster = value;
      continue;
    }
    info.lastCluster = cluster;
    info.stopValue = value;
    switch (ClassifyEntry(layout, value)) {
      case EntryKind::kNext:  // taken above
      case EntryKind::kEnd:
        info.end = ChainEnd::kEndMark;
        break;
      case EntryKind::kFree:
        info.end = ChainEnd::kFree;
        break;
      case EntryKind::kBad:
        info.end = ChainEnd::kBad;
        break;
      case EntryKind::kOutOfRange:
        info.end = ChainEnd::kOutOfRange;
        break;
    }
    break;
  }
  if (info.end == ChainEnd::kLoop && clusters > 0) {
    // The walk stopped on a cluster already claimed: the entry that led
    // there is the last one read.
    info.lastCluster = previous;
    info.stopValue = cluster;
  }
  info.clusters = clusters;
  info.fragments = fragments;
  *claimedInUse += claimed;
  return info;
}

// Clusters in use that no node reached, grouped into chains: first from
// every head (a lost cluster no other lost cluster points to), then what is
// left, which can only be circles.
void FindLostChains(const VolumeModel& model, VolumeAnalysis& out) {
  const VolumeLayout& layout = model.layout;
  const std::uint32_t last = layout.MaxCluster();
  std::vector<bool> lost(model.fat.size(), false);
  std::vector<bool> pointedTo(model.fat.size(), false);
  for (std::uint32_t c = 2; c <= last; ++c) {
    const EntryKind kind = ClassifyEntry(layout, model.fat[c]);
    lost[c] = kind != EntryKind::kFree && kind != EntryKind::kBad && out.owner[c] == 0;
  }
  for (std::uint32_t c = 2; c <= last; ++c) {
    if (lost[c] && ClassifyEntry(layout, model.fat[c]) == EntryKind::kNext && lost[model.fat[c]]) {
      pointedTo[model.fat[c]] = true;
    }
  }
  std::vector<bool> seen(model.fat.size(), false);
  auto follow = [&](std::uint32_t start, bool circular) {
    LostChain chain{start, 0, circular};
    std::uint32_t c = start;
    while (lost[c] && !seen[c]) {
      seen[c] = true;
      ++chain.clusters;
      if (ClassifyEntry(layout, model.fat[c]) != EntryKind::kNext) {
        break;
      }
      c = model.fat[c];
    }
    out.lostChains.push_back(chain);
  };
  for (std::uint32_t c = 2; c <= last; ++c) {
    if (lost[c] && !pointedTo[c]) {
      follow(c, false);
    }
  }
  for (std::uint32_t c = 2; c <= last; ++c) {
    if (lost[c] && !seen[c]) {
      follow(c, true);
    }
  }
}

// Counts free, bad, used and lost clusters and the runs of free ones, in one
// pass over the FAT alone: claimedInUse is what the chain walks claimed of
// the clusters in use. The counts are kept in locals: as members of out,
// every increment would be a store that the next one waits for, a million
// times over.
void CountClusters(const VolumeModel& model, std::uint64_t claimedInUse, VolumeAnalysis& out) {
  const VolumeLayout& layout = model.layout;
  const std::uint32_t badMark = layout.fatBits == 32 ? 0x0FFFFFF7u : 0xFFF7u;
  const std::uint32_t* fat = model.fat.data();
  std::uint64_t freeClusters = 0;
  std::uint64_t bad = 0;
  std::uint64_t freeRuns = 0;
  ClusterRun largest;
  ClusterRun run;
  auto close = [&]() {
    if (run.count == 0) {
      return;
    }
    ++freeRuns;
    if (run.count > largest.count) {
      largest = run;
    }
    run = ClusterRun{};
  };
  const std::uint32_t last = layout.MaxCluster();
  for (std::uint32_t c = 2; c <= last; ++c) {
    const std::uint32_t value = fat[c];
    if (value == 0) {
      ++freeClusters;
      if (run.count == 0) {
        run.start = c;
      }
      ++run.count;
      continue;
    }
    close();
    bad += value == badMark ? 1 : 0;
  }
  close();
  const std::uint64_t used = static_cast<std::uint64_t>(last - 1) - freeClusters - bad;
  out.clustersFree = freeClusters;
  out.clustersBad = bad;
  out.clustersUsed = used;
  out.clustersLost = used - claimedInUse;
  out.freeRuns = freeRuns;
  out.largestFreeRun = largest;
}

}  // namespace

const char* ChainEndName(ChainEnd end) {
  switch (end) {
    case ChainEnd::kNone:
      return "none";
    case ChainEnd::kEndMark:
      return "end";
    case ChainEnd::kFree:
      return "free";
    case ChainEnd::kBad:
      return "bad";
    case ChainEnd::kOutOfRange:
      return "out_of_range";
    case ChainEnd::kLoop:
      return "loop";
  }
  return "?";
}

double VolumeAnalysis::FragmentedShare() const {
  return filesWithClusters == 0
             ? 0.0
             : static_cast<double>(fragmentedFiles) / static_cast<double>(filesWithClusters);
}

double VolumeAnalysis::AverageFragments() const {
  return filesWithClusters == 0
             ? 0.0
             : static_cast<double>(fileFragments) / static_cast<double>(filesWithClusters);
}

VolumeAnalysis Analyze(const VolumeModel& model, std::size_t topCount) {
  VolumeAnalysis out;
  const VolumeLayout& layout = model.layout;
  const std::size_t entries = static_cast<std::size_t>(layout.clusterCount) + 2;
  if (model.fat.size() != entries) {
    return out;
  }
  out.owner.resize(entries);  // zeros, and only the pages of used clusters get touched
  out.crossLinked.assign(entries, false);
  std::map<std::pair<std::size_t, std::size_t>, CrossLink> links;

  std::uint64_t claimedInUse = 0;
  out.chains.reserve(model.nodes.size());
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const FileNode& node = model.nodes[i];
    const ChainInfo info = WalkChain(model, i, out, links, &claimedInUse);
    out.chains.push_back(info);
    if (node.isDirectory) {
      // The FAT32 root is walked like any directory but counted with none.
      if (!node.IsRoot()) {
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
        const std::uint64_t clusterBytes = layout.ClusterBytes();
        const auto needed =
            static_cast<std::uint32_t>((node.size + clusterBytes - 1) / clusterBytes);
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
  for (const auto& entry : links) {
    out.crossLinks.push_back(entry.second);
  }

  std::stable_sort(out.mostFragmented.begin(), out.mostFragmented.end(),
                   [&](std::size_t a, std::size_t b) {
                     return out.chains[a].fragments > out.chains[b].fragments;
                   });
  if (out.mostFragmented.size() > topCount) {
    out.mostFragmented.resize(topCount);
  }

  CountClusters(model, claimedInUse, out);
  if (out.clustersLost > 0) {
    FindLostChains(model, out);
  }
  return out;
}

}  // namespace fatextents::tool
