// Which entry a joining chain runs into (ChainEnd::kJoin): the walk of
// `files` again, the first entry walked through each such cluster named by
// its path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/chain_runner.h"
#include "fatview/code_page.h"
#include "fatview/geometry.h"
#include "model/cluster_array.h"
#include "walk/node_paths.h"
#include "walk/path_walk.h"

namespace fatextents::tool {

class JoinedEntries final : public PathWalk {
 public:
  // clusters: the clusters that joining chains run into, in any order; the
  // rest as the first walk had them (PathWalk).
  JoinedEntries(const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat,
                const fatview::CodePage& page, const std::unordered_set<std::string>* targets,
                std::vector<std::uint32_t> clusters);

  // The path of the entry that holds cluster, as the first walk gave it.
  const std::string& PathOf(std::uint32_t cluster) const;

 protected:
  void Node(const WalkedEntry& entry, const std::shared_ptr<const NodePaths>& under,
            bool selected) override;

 private:
  const ClusterArray<std::uint32_t>& fat_;
  ChainRunner runner_;
  std::vector<std::uint32_t> clusters_;
  PathJoiner joiner_;
  NodePaths scratch_;
  std::vector<ClusterRun> runs_;
  std::unordered_map<std::uint32_t, std::string> paths_;
};

}  // namespace fatextents::tool
