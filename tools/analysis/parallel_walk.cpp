// The chain walks of a whole volume, and the threads of the one with bits.
#include "analysis/parallel_walk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/chain_walk.h"
#include "analysis/joins.h"
#include "analysis/summary.h"
#include "parallel/parallel_for.h"
#include "parallel/workers.h"

namespace fatextents::tool {

namespace {

// Each chain starts somewhere else in the FAT and the claims, and those loads
// would miss the cache at every file: the entries of the chain kPrefetchAhead
// nodes on are fetched while one is walked.
constexpr std::size_t kPrefetchAhead = 8;

template <class Claims>
void PrefetchChain(const VolumeModel& model, const Claims& claims, std::size_t node) {
  if (node < model.nodes.size()) {
    const std::uint32_t first = model.nodes[node].firstCluster;
    if (model.layout.IsValidCluster(first)) {
      __builtin_prefetch(model.fat.data() + first, 0);
      claims.Prefetch(first);
    }
  }
}

// Below this many nodes one thread walks them all; from there on up to
// eight, most of them the listing's helpers, parked (parallel/parked_threads.h):
// eight against four gave the report a little (docs/performance.md, the
// chain walk's threads).
constexpr std::size_t kNodesForThreads = 4096;
constexpr unsigned kMostThreads = 8;
// Nodes a thread takes at a time.
constexpr std::size_t kNodesPerTake = 512;

}  // namespace

void WalkInOrder(const VolumeModel& model, OwnerClaims& claims, VolumeAnalysis& out,
                 std::uint64_t* claimedInUse, NodeTally* tally) {
  ChainSink sink;  // never collided: OwnerClaims never gives up
  out.chains.reserve(model.nodes.size());
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    PrefetchChain(model, claims, i + kPrefetchAhead);
    out.chains.push_back(WalkChain(model, i, claims, sink));
  }
  // A chain that joins another gets its figures only here.
  ResolveJoins(model, sink.joins, out);
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    tally->Count(model, i, out.chains[i]);
  }
  *claimedInUse += sink.claimedInUse;
}

bool WalkWithBits(const VolumeModel& model, ClusterArray<ChainInfo>* chains,
                  std::uint64_t* claimedInUse, ClusterArray<std::uint64_t>* claimed,
                  std::vector<NodeTally>* tallies) {
  const std::size_t nodes = model.nodes.size();
  // A bit per cluster, and a word past the last one (BitClaims::Window),
  // claimed by every thread at once: two chains that share a cluster, on one
  // thread or on two, make one of them find it claimed. Zero pages that are
  // touched only where clusters are claimed.
  ClusterArray<std::uint64_t> bits;
  bits.resize(model.fat.size() / 64 + 2);
  const unsigned threads = nodes < kNodesForThreads ? 1 : WorkerCount(kMostThreads);
  // Each worker's own: the clusters in use its walks claimed.
  std::vector<std::uint64_t> inUse(threads, 0);
  // Each worker's own, counted as it walks, while the node is at hand.
  tallies->assign(threads, NodeTally(model.layout));
  chains->resize(nodes);  // zero pages: each is written first by the thread that walks it
  ChainInfo* const slots = chains->data();
  const bool walked = ParallelFor(
      nodes, kNodesPerTake, threads, [&](unsigned worker, std::size_t from, std::size_t to) {
        BitClaims claims(bits.data());
        ChainSink sink;  // bits never name the files of a cross-link
        NodeTally& tally = (*tallies)[worker];
        for (std::size_t i = from; i < to; ++i) {
          PrefetchChain(model, claims, std::min(i + kPrefetchAhead, to));
          slots[i] = WalkChainWithBits(model, i, claims, sink);
          if (sink.collided) {
            return false;
          }
          tally.Count(model, i, slots[i]);
        }
        inUse[worker] += sink.claimedInUse;
        return true;
      });
  if (!walked) {
    return false;
  }
  *claimed = std::move(bits);
  for (const std::uint64_t n : inUse) {
    *claimedInUse += n;
  }
  return true;
}

}  // namespace fatextents::tool
