// Joined chains completed from the chains they run into.
#include "analysis/joins.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>

namespace fatextents::tool {

namespace {

// The figures of a chain from one of its clusters on, that cluster counted
// as the start of a fragment.
using Rest = ChainInfo;

// The rest of the chain from every wanted cluster of the owner's own
// clusters x_0 .. x_{own-1} (those it claimed itself), whose whole chain's
// figures are final in whole. The owner's chain is walked once more, as far
// as its last wanted cluster. From x_k the chain goes on as the owner's did,
// except inside the owner's own circle (it came back to x_j, j < k): from
// x_k the circle is x_k .. x_{own-1}, x_j .. x_{k-1}, and it stops on x_k.
void PlaceOwnClusters(const VolumeModel& model, std::uint32_t first, std::uint32_t own,
                      const ChainInfo& whole, bool ownCircle, std::uint32_t wantedHere,
                      const std::vector<bool>& wanted,
                      std::unordered_map<std::uint32_t, Rest>& rests) {
  const std::uint32_t* fat = model.fat.data();
  std::uint32_t cluster = first;
  std::uint32_t previous = 0;
  std::uint32_t fragment = 0;  // fragment starts among x_0 .. x_k
  bool circleEntered = false;  // x_j seen: j <= k
  std::uint32_t circleAt = 0;  // j
  std::uint32_t circleFragment = 0;
  for (std::uint32_t k = 0; k < own && wantedHere > 0; ++k) {
    const bool starts = cluster != previous + 1;
    fragment += starts ? 1 : 0;
    if (ownCircle && cluster == whole.stopValue) {
      circleEntered = true;
      circleAt = k;
      circleFragment = fragment;
    }
    if (wanted[cluster]) {
      Rest rest = whole;
      rest.clusters = whole.clusters - k;
      rest.fragments = whole.fragments - fragment + 1;
      if (circleEntered && circleAt < k) {
        rest.clusters = own - circleAt;
        const std::uint32_t beforeK = fragment - (starts ? 1 : 0);
        const bool circleRunsOn = whole.stopValue == whole.lastCluster + 1;
        rest.fragments += 1 + beforeK - circleFragment - (circleRunsOn ? 1 : 0);
        rest.lastCluster = previous;
        rest.stopValue = cluster;
      }
      rests.emplace(cluster, rest);
      --wantedHere;
    }
    previous = cluster;
    cluster = fat[cluster];
  }
}

}  // namespace

void ResolveJoins(const VolumeModel& model, const std::vector<Join>& joins, VolumeAnalysis& out) {
  if (joins.empty()) {
    return;
  }
  const fatview::Geometry& layout = model.layout;
  const std::uint32_t bad = layout.Format().badMark;
  const std::uint32_t* fat = model.fat.data();

  // Every join's cluster, counted once for its owner.
  std::vector<bool> wanted(model.fat.size(), false);
  std::unordered_map<std::size_t, std::uint32_t> wantedOf;  // owner: its distinct clusters
  std::vector<std::size_t> owners;
  for (const Join& join : joins) {
    if (!wanted[join.cluster]) {
      wanted[join.cluster] = true;
      if (wantedOf[join.owner]++ == 0) {
        owners.push_back(join.owner);
      }
    }
  }
  std::sort(owners.begin(), owners.end());

  // Nodes in order: a joined node's chain needs its owner's final figures,
  // and an owner comes before every node that runs into it, so each owner
  // is placed once it is final itself.
  std::unordered_map<std::uint32_t, Rest> rests;
  std::size_t nextJoin = 0;
  std::size_t nextOwner = 0;
  while (nextJoin < joins.size() || nextOwner < owners.size()) {
    const std::size_t node = std::min(nextJoin < joins.size() ? joins[nextJoin].node : SIZE_MAX,
                                      nextOwner < owners.size() ? owners[nextOwner] : SIZE_MAX);
    const Join* joined = nullptr;
    if (nextJoin < joins.size() && joins[nextJoin].node == node) {
      joined = &joins[nextJoin++];
      const Rest& rest = rests.at(joined->cluster);
      ChainInfo& info = out.chains[node];
      info.clusters += rest.clusters;
      info.fragments += rest.fragments - (joined->cluster == joined->previous + 1 ? 1 : 0);
      info.end = rest.end;
      info.lastCluster = rest.lastCluster;
      info.stopValue = rest.stopValue;
      out.crossLinks.push_back(
          CrossLink{joined->owner, joined->node, rest.clusters, joined->cluster});
    }
    if (nextOwner < owners.size() && owners[nextOwner] == node) {
      ++nextOwner;
      const ChainInfo& whole = out.chains[node];
      const std::uint32_t own = joined != nullptr ? joined->own : whole.clusters;
      PlaceOwnClusters(model, model.nodes[node].firstCluster, own, whole,
                       joined == nullptr && whole.end == ChainEnd::kLoop, wantedOf[node], wanted,
                       rests);
    }
  }
  std::sort(out.crossLinks.begin(), out.crossLinks.end(),
            [](const CrossLink& a, const CrossLink& b) {
              return std::tie(a.first, a.second) < std::tie(b.first, b.second);
            });

  // The shared clusters: from each join on to the chain's end, or to a
  // cluster marked already, from which on every cluster is marked.
  for (const Join& join : joins) {
    for (std::uint32_t c = join.cluster; !out.crossLinked[c];) {
      out.crossLinked.Set(c);
      const std::uint32_t value = fat[c];
      if (value >= bad || !layout.IsValidCluster(value)) {
        break;
      }
      c = value;
    }
  }
}

}  // namespace fatextents::tool
