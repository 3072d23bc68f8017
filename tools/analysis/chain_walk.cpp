// A chain walk's rare step: a cluster that a node claimed already.
#include "analysis/chain_walk.h"

namespace fatextents::tool {

[[gnu::noinline]] bool ClaimShared(std::uint32_t cluster, std::size_t node, std::uint32_t owner,
                                   ChainSink& sink,
                                   std::unique_ptr<std::unordered_set<std::uint32_t>>& foreign) {
  // Owners are stored as node index + 1, so node 4 meets its own clusters as owner 5.
  if (owner == node + 1) {
    return false;
  }
  if (!foreign) {
    foreign = std::make_unique<std::unordered_set<std::uint32_t>>();
  }
  // A cluster already in the set returns here, before the link's count could take it twice.
  if (!foreign->insert(cluster).second) {
    return false;
  }
  sink.shared.push_back(cluster);
  CrossLink& link = sink.links[{owner - 1, node}];
  // A count of 0 marks a link just created by the lookup, whose firstShared is not set yet; after
  // that the lowest cluster number is kept.
  if (link.clusters == 0 || cluster < link.firstShared) {
    link.firstShared = cluster;
  }
  link.first = owner - 1;
  link.second = node;
  ++link.clusters;
  return true;
}

}  // namespace fatextents::tool
