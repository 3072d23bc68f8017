// Walks every chain once over the in-memory FAT; the free runs and the counts
// of free and bad clusters come from one pass over the FAT, taken while it
// was read or here.
#include "analysis/analysis.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "walk/fat_counts.h"
#include "parallel/workers.h"

namespace fatextents::tool {

namespace {

using LinkMap = std::map<std::pair<std::size_t, std::size_t>, CrossLink>;

// Consecutive clusters that a chain walk takes a block at a time.
constexpr std::uint32_t kRunBlock = 8;

// True when clusters c .. c + kRunBlock - 1 each point to the next cluster.
// Written without early exits, so that it compiles to a few vector compares.
inline bool RunAhead(const std::uint32_t* fat, std::uint32_t c) {
  const std::uint32_t* next = fat + c;
  std::uint32_t differs = 0;
  for (std::uint32_t i = 0; i < kRunBlock; ++i) {
    differs |= next[i] ^ (c + i + 1);
  }
  return differs == 0;
}

// Who has claimed each cluster, kept as the node (index + 1) that reached it
// first: what the map needs, and what names both files of a cross-link.
class OwnerClaims {
 public:
  explicit OwnerClaims(std::uint32_t* owners) : owners_(owners) {}
  std::uint32_t Owner(std::uint32_t c) const { return owners_[c]; }
  void Claim(std::uint32_t c, std::uint32_t tag) { owners_[c] = tag; }
  bool BlockFree(std::uint32_t c) const {
    std::uint32_t taken = 0;
    for (std::uint32_t i = 0; i < kRunBlock; ++i) {
      taken |= owners_[c + i];
    }
    return taken == 0;
  }
  void ClaimBlock(std::uint32_t c, std::uint32_t tag) { std::fill_n(owners_ + c, kRunBlock, tag); }
  void Prefetch(std::uint32_t c) const { __builtin_prefetch(owners_ + c, 1); }

 private:
  std::uint32_t* owners_;
};

// Whether each cluster is claimed, a bit each: a 32nd of the owner array,
// which stays in the cache. It cannot say by whom, so a walk that meets a
// claimed cluster (a circle or a cross-link) gives up, and the volume is
// walked again with OwnerClaims.
class BitClaims {
 public:
  explicit BitClaims(std::uint64_t* bits) : bits_(bits) {}
  std::uint32_t Owner(std::uint32_t c) const {
    return static_cast<std::uint32_t>((bits_[c >> 6] >> (c & 63)) & 1u);
  }
  void Claim(std::uint32_t c, std::uint32_t /*tag*/) {
    bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  bool BlockFree(std::uint32_t c) const { return (Window(c) & kBlockMask) == 0; }
  void ClaimBlock(std::uint32_t c, std::uint32_t /*tag*/) {
    const std::uint32_t shift = c & 63;
    bits_[c >> 6] |= kBlockMask << shift;
    if (shift > 64 - kRunBlock) {
      bits_[(c >> 6) + 1] |= kBlockMask >> (64 - shift);
    }
  }
  void Prefetch(std::uint32_t c) const { __builtin_prefetch(bits_ + (c >> 6), 1); }

 private:
  static constexpr std::uint64_t kBlockMask = (std::uint64_t{1} << kRunBlock) - 1;
  // The bits of clusters c, c + 1, ... from bit 0 on, at least kRunBlock of
  // them. The array has a word beyond the last cluster's, so the next word
  // can always be read.
  std::uint64_t Window(std::uint32_t c) const {
    const std::uint32_t shift = c & 63;
    std::uint64_t bits = bits_[c >> 6] >> shift;
    if (shift > 64 - kRunBlock) {
      bits |= bits_[(c >> 6) + 1] << (64 - shift);
    }
    return bits;
  }
  std::uint64_t* bits_;
};

// A chain walk reached a cluster that a node has claimed already: its own
// walk (a circle), or another node's (a cross-link, rare). The clusters of
// other nodes it runs into are kept in *foreign, made at the first of them,
// for the same check. False when the chain runs in a circle.
[[gnu::noinline]] bool ClaimShared(std::uint32_t cluster, std::size_t node, std::uint32_t owner,
                                   VolumeAnalysis& out, LinkMap& links,
                                   std::unique_ptr<std::unordered_set<std::uint32_t>>& foreign) {
  if (owner == node + 1) {
    return false;
  }
  if (!foreign) {
    foreign = std::make_unique<std::unordered_set<std::uint32_t>>();
  }
  if (!foreign->insert(cluster).second) {
    return false;
  }
  out.crossLinked[cluster] = true;
  CrossLink& link = links[{owner - 1, node}];
  if (link.clusters == 0 || cluster < link.firstShared) {
    link.firstShared = cluster;
  }
  link.first = owner - 1;
  link.second = node;
  ++link.clusters;
  return true;
}

// Walks one chain, claiming its clusters for node. With OwnerClaims, a
// cluster this walk has already claimed (owner is node) means the chain came
// back on itself; the clusters of other nodes that it runs into are checked
// the same way (ClaimShared). So the walk takes at most clusterCount steps
// and needs no array of its own. With BitClaims, the first claimed cluster
// sets *collided and ends the walk. Runs of consecutive clusters that nobody
// has claimed are taken kRunBlock at a time. Adds to *claimedInUse the
// clusters it claims first whose entry is neither free nor bad, so that the
// lost clusters are the clusters in use less those, without a second look
// at the claims. The counts are kept in locals for the same reason as in
// FatCounter::Take.
template <class Claims>
ChainInfo WalkChain(const VolumeModel& model, std::size_t node, Claims& claims, VolumeAnalysis& out,
                    LinkMap& links, std::uint64_t* claimedInUse, bool* collided) {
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
  // A block taken whole starts at or below blockStart, so that its last
  // cluster points to a data cluster below the bad mark; 0 (below every
  // cluster) on a volume too small for one.
  const std::uint32_t blockLimit = std::min(layout.MaxCluster(), bad - 1);
  const std::uint32_t blockStart = blockLimit >= kRunBlock ? blockLimit - kRunBlock : 0;
  const std::uint32_t* fat = model.fat.data();
  std::unique_ptr<std::unordered_set<std::uint32_t>> foreign;
  std::uint32_t clusters = 0;
  std::uint32_t fragments = 0;
  std::uint64_t claimed = 0;
  // Cluster numbers start at 2, so no cluster follows "previous" 0.
  std::uint32_t previous = 0;
  for (;;) {
    const std::uint32_t owner = claims.Owner(cluster);
    const std::uint32_t value = fat[cluster];
    if (owner == 0) {
      claims.Claim(cluster, tag);
      claimed += value != 0 && value != bad ? 1 : 0;
    } else if constexpr (std::is_same_v<Claims, BitClaims>) {
      *collided = true;
      return info;
    } else if (!ClaimShared(cluster, node, owner, out, links, foreign)) {
      info.end = ChainEnd::kLoop;
      info.stopValue = cluster;
      break;
    }
    ++clusters;
    fragments += cluster != previous + 1 ? 1 : 0;
    if (value < bad && layout.IsDataCluster(value)) {
      previous = cluster;
      cluster = value;
      if (value == previous + 1) {
        // Inside a block each cluster follows the one before it, points to
        // a data cluster (neither free nor bad) and is claimed first here.
        while (cluster <= blockStart && RunAhead(fat, cluster) && claims.BlockFree(cluster)) {
          claims.ClaimBlock(cluster, tag);
          clusters += kRunBlock;
          claimed += kRunBlock;
          previous = cluster + kRunBlock - 1;
          cluster += kRunBlock;
        }
      }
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
template <class Claims>
void FindLostChains(const VolumeModel& model, const Claims& claims, VolumeAnalysis& out) {
  const VolumeLayout& layout = model.layout;
  const std::uint32_t last = layout.MaxCluster();
  std::vector<bool> lost(model.fat.size(), false);
  std::vector<bool> pointedTo(model.fat.size(), false);
  for (std::uint32_t c = 2; c <= last; ++c) {
    const EntryKind kind = ClassifyEntry(layout, model.fat[c]);
    lost[c] = kind != EntryKind::kFree && kind != EntryKind::kBad && claims.Owner(c) == 0;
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

namespace {

// Each chain starts somewhere else in the FAT and the claims, and those loads
// would miss the cache at every file: the entries of the chain kPrefetchAhead
// nodes on are fetched while one is walked.
constexpr std::size_t kPrefetchAhead = 8;

template <class Claims>
void PrefetchChain(const VolumeModel& model, const Claims& claims, std::size_t node) {
  if (node < model.nodes.size()) {
    const std::uint32_t first = model.nodes[node].firstCluster;
    if (model.layout.IsDataCluster(first)) {
      __builtin_prefetch(model.fat.data() + first, 0);
      claims.Prefetch(first);
    }
  }
}

// Walks every node's chain in node order with the owner of every cluster:
// out.chains, the cross-links and out.owner.
void WalkInOrder(const VolumeModel& model, OwnerClaims& claims, VolumeAnalysis& out,
                 std::uint64_t* claimedInUse) {
  LinkMap links;
  bool collided = false;  // OwnerClaims never gives up
  out.chains.reserve(model.nodes.size());
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    PrefetchChain(model, claims, i + kPrefetchAhead);
    out.chains.push_back(WalkChain(model, i, claims, out, links, claimedInUse, &collided));
  }
  for (const auto& entry : links) {
    out.crossLinks.push_back(entry.second);
  }
}

// Below this many nodes one thread walks them all.
constexpr std::size_t kNodesForThreads = 4096;
// Nodes a thread takes at a time.
constexpr std::size_t kNodesPerTake = 512;

// Walks every node's chain with a bit per cluster, on a few threads: each
// takes the next kNodesPerTake nodes while there are any, and claims in bits
// of its own, so that no thread waits for another. A chain that meets a
// cluster its thread has claimed, or a cluster two threads both claimed,
// is a circle or a cross-link: then false, and the volume is walked again in
// order with owners. Otherwise the chains do not touch, every figure is the
// same as in order, and *claimed gets every thread's bits together.
bool WalkWithBits(const VolumeModel& model, VolumeAnalysis& out, std::uint64_t* claimedInUse,
                  ClusterArray<std::uint64_t>* claimed) {
  const std::size_t nodes = model.nodes.size();
  // A bit per cluster, and a word past the last one (BitClaims::Window).
  const std::size_t words = model.fat.size() / 64 + 2;
  const unsigned threads = nodes < kNodesForThreads ? 1 : WorkerThreads();
  // Zero pages that are touched only where clusters are claimed.
  std::vector<ClusterArray<std::uint64_t>> bits(threads);
  for (ClusterArray<std::uint64_t>& mine : bits) {
    mine.resize(words);
  }
  std::vector<std::uint64_t> inUse(threads, 0);
  out.chains.resize(nodes);
  std::atomic<std::size_t> nextTake{0};
  std::atomic<bool> collided{false};
  auto walk = [&](unsigned t) {
    BitClaims claims(bits[t].data());
    LinkMap unused;  // bits never name the files of a cross-link
    std::uint64_t claimedHere = 0;
    bool hit = false;
    for (;;) {
      const std::size_t from = nextTake.fetch_add(1, std::memory_order_relaxed) * kNodesPerTake;
      if (from >= nodes || collided.load(std::memory_order_relaxed)) {
        break;
      }
      const std::size_t to = std::min(nodes, from + kNodesPerTake);
      for (std::size_t i = from; i < to; ++i) {
        PrefetchChain(model, claims, std::min(i + kPrefetchAhead, to));
        out.chains[i] = WalkChain(model, i, claims, out, unused, &claimedHere, &hit);
        if (hit) {
          collided.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
    inUse[t] = claimedHere;
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(walk, t);
    } catch (const std::system_error&) {
      break;  // the threads there are take it all
    }
  }
  walk(0);
  for (std::thread& helper : helpers) {
    helper.join();
  }
  if (collided.load()) {
    return false;
  }
  // Two threads that claimed one cluster: a cross-link between their
  // files. The bits of all go together into the first thread's.
  std::uint64_t* together = bits[0].data();
  for (std::size_t t = 1; t < bits.size(); ++t) {
    const std::uint64_t* mine = bits[t].data();
    for (std::size_t w = 0; w < words; ++w) {
      if ((together[w] & mine[w]) != 0) {
        return false;
      }
      together[w] |= mine[w];
    }
  }
  *claimed = std::move(bits[0]);
  for (const std::uint64_t n : inUse) {
    *claimedInUse += n;
  }
  return true;
}

// The figures from the chains: counts of files and directories, the lists of
// the most fragmented, of broken chains and of size mismatches, the FAT's
// counts and the lost chains (through claims, which hold every claimed
// cluster).
template <class Claims>
void Summarize(const VolumeModel& model, std::size_t topCount, const Claims& claims,
               std::uint64_t claimedInUse, VolumeAnalysis& out) {
  const VolumeLayout& layout = model.layout;
  // Clusters a size needs, with a shift where the cluster size is a power of
  // two (as on every volume the FAT format allows): a division per file is
  // a good part of the cost of a small file.
  const std::uint64_t clusterBytes = layout.ClusterBytes();
  const bool powerOfTwo = std::has_single_bit(clusterBytes);
  const int clusterShift = powerOfTwo ? std::countr_zero(clusterBytes) : 0;
  auto clustersFor = [&](std::uint64_t size) {
    return static_cast<std::uint32_t>(powerOfTwo ? (size + clusterBytes - 1) >> clusterShift
                                                 : (size + clusterBytes - 1) / clusterBytes);
  };
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const FileNode& node = model.nodes[i];
    const ChainInfo& info = out.chains[i];
    if (node.isDirectory) {
      // The FAT32 root is walked like any directory but counted with none.
      if (!model.IsRoot(i)) {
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
        const std::uint32_t needed = clustersFor(node.size);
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
  std::stable_sort(out.mostFragmented.begin(), out.mostFragmented.end(),
                   [&](std::size_t a, std::size_t b) {
                     return out.chains[a].fragments > out.chains[b].fragments;
                   });
  if (out.mostFragmented.size() > topCount) {
    out.mostFragmented.resize(topCount);
  }

  // Free, bad and used from the FAT alone; the lost clusters are the
  // clusters in use less those the chain walks claimed.
  const FatCounts counts = model.fatCounts ? *model.fatCounts : CountFat(model);
  out.clustersFree = counts.free;
  out.clustersBad = counts.bad;
  out.clustersUsed = static_cast<std::uint64_t>(layout.clusterCount) - counts.free - counts.bad;
  out.clustersLost = out.clustersUsed - claimedInUse;
  out.freeRuns = counts.freeRuns;
  out.largestFreeRun = counts.largestFreeRun;
  if (out.clustersLost > 0) {
    FindLostChains(model, claims, out);
  }
}

}  // namespace

VolumeAnalysis Analyze(const VolumeModel& model, std::size_t topCount, Owners owners) {
  VolumeAnalysis out;
  const std::size_t entries = static_cast<std::size_t>(model.layout.clusterCount) + 2;
  if (model.fat.size() != entries) {
    return out;
  }
  out.crossLinked.assign(entries, false);
  std::uint64_t claimedInUse = 0;
  if (owners == Owners::kIfNeeded) {
    ClusterArray<std::uint64_t> claimed;
    if (WalkWithBits(model, out, &claimedInUse, &claimed)) {
      Summarize(model, topCount, BitClaims(claimed.data()), claimedInUse, out);
      return out;
    }
    // A circle or a cross-link: again, in order, with the owner of every
    // cluster.
    out = VolumeAnalysis{};
    out.crossLinked.assign(entries, false);
    claimedInUse = 0;
  }
  out.owner.resize(entries);  // zeros (ClusterArray)
  OwnerClaims claims(out.owner.data());
  WalkInOrder(model, claims, out, &claimedInUse);
  Summarize(model, topCount, claims, claimedInUse, out);
  return out;
}

}  // namespace fatextents::tool
