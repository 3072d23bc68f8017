// The walk of `fatextents files`: each selected entry handed to the ordered
// writer as the walk comes to it, and a round at a time its chain walked
// (in the walk's order, here) and checked, once the FAT is in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/chain_problem.h"
#include "analysis/chain_runner.h"
#include "analysis/clusters_for_size.h"
#include "analysis/contiguous_clusters.h"
#include "fatview/code_page.h"
#include "fatview/geometry.h"
#include "model/cluster_array.h"
#include "output/files_writer.h"
#include "output/ordered_file_writer.h"
#include "walk/node_paths.h"
#include "walk/path_walk.h"

namespace fatextents::tool {

// A walk error as the document holds it and as stderr shows it.
struct ShownError {
  FilesError error;
  std::string line;
};

class FilesListing final : public PathWalk {
 public:
  // The chains are walked once the FAT is in: fatIn() waits for the read
  // and says whether it is whole, before the first round is written; the
  // first round is listed while the FAT is read.
  FilesListing(const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat,
               const fatview::CodePage& page, const std::unordered_set<std::string>* targets,
               OrderedFileWriter& writer, std::function<bool()> fatIn);

  // After the walk: the last rounds put into text and written. False when
  // the FAT could not be read, and nothing was.
  bool Finish();

  bool anyShown() const { return anyShown_; }
  // The clusters the walks took whose entries are in use (ClustersInUse).
  std::uint64_t claimedInUse() const { return claimedInUse_; }
  const std::vector<ChainProblem>& problems() const { return problems_; }
  const std::vector<ShownError>& walkErrors() const { return walkErrors_; }

 protected:
  void Node(const WalkedEntry& entry, const std::shared_ptr<const NodePaths>& under,
            bool selected) override;
  void Problem(const NodePaths& paths, const std::string& message) override;

 private:
  bool FatIn();
  void WalkChains(FileBatch& batch);
  void Dispatch();

  ChainRunner runner_;
  ContiguousClusters contiguous_;
  ClustersForSize clustersFor_;
  OrderedFileWriter& writer_;
  PathJoiner problemJoiner_;
  NodePaths problemPaths_;
  std::function<bool()> waitForFat_;
  bool fatAsked_ = false;
  bool fatFailed_ = false;
  bool anyShown_ = false;
  std::uint64_t claimedInUse_ = 0;
  std::vector<ChainProblem> problems_;
  std::vector<ShownError> walkErrors_;
};

}  // namespace fatextents::tool
