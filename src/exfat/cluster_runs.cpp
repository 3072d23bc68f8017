// The two ways a stream's clusters are found.
#include "exfat/cluster_runs.h"

namespace fatextents::exfat {
namespace {

void Append(StreamClusters* out, std::uint32_t cluster) {
  if (!out->runs.empty()) {
    ClusterRun& last = out->runs.back();
    if (std::uint64_t{last.start} + last.count == cluster) {
      ++last.count;
      ++out->clusters;
      return;
    }
  }
  out->runs.push_back({cluster, 1});
  ++out->clusters;
}

// The chain's clusters up to the first that comes back, as a loop of
// loopLength clusters gives them: the loop starts where two walks
// loopLength apart meet. out keeps every cluster once, and stopCluster and
// stopValue become the cluster that points back and the one it points to.
void CutAtLoop(FatReader& fat, std::uint32_t first, std::uint64_t loopLength, StreamClusters* out) {
  std::uint32_t behind = first;
  std::uint32_t ahead = first;
  for (std::uint64_t i = 0; i < loopLength; ++i) {
    if (!fat.Entry(ahead, &ahead)) {
      return;
    }
  }
  std::uint64_t lead = 0;  // clusters before the loop
  while (behind != ahead) {
    if (lead > out->clusters || !fat.Entry(behind, &behind) || !fat.Entry(ahead, &ahead)) {
      return;
    }
    ++lead;
  }
  const std::uint64_t keep = lead + loopLength;
  if (keep >= out->clusters) {
    return;
  }
  std::uint64_t seen = 0;
  std::size_t run = 0;
  for (; run < out->runs.size(); ++run) {
    ClusterRun& r = out->runs[run];
    if (seen + r.count >= keep) {
      r.count = static_cast<std::uint32_t>(keep - seen);
      out->stopCluster = r.start + r.count - 1;
      break;
    }
    seen += r.count;
  }
  out->runs.resize(run + 1);
  out->clusters = keep;
  out->stopValue = behind;
}

}  // namespace

StreamClusters ContiguousClusters(const BootRegion& boot, std::uint32_t firstCluster,
                                  std::uint64_t dataLength) {
  StreamClusters out;
  out.expected = boot.ClustersFor(dataLength);
  if (out.expected == 0) {
    return out;
  }
  if (firstCluster == 0) {
    out.problems.Add(Problem::kNoClustersForData);
    return out;
  }
  if (!boot.IsValidCluster(firstCluster)) {
    out.problems.Add(Problem::kFirstClusterOutOfRange);
    out.stopCluster = firstCluster;
    return out;
  }
  const std::uint64_t available = std::uint64_t{boot.MaxCluster()} - firstCluster + 1;
  std::uint64_t count = out.expected;
  if (count > available) {
    out.problems.Add(Problem::kRunPastLastCluster);
    count = available;
    out.stopCluster = boot.MaxCluster();
  }
  out.runs.push_back({firstCluster, static_cast<std::uint32_t>(count)});
  out.clusters = count;
  return out;
}

StreamClusters ChainClusters(FatReader& fat, const BootRegion& boot, std::uint32_t firstCluster,
                             std::uint64_t dataLength, std::uint64_t maxClusters) {
  StreamClusters out;
  const bool lengthKnown = dataLength != kChainLength;
  out.expected = lengthKnown ? boot.ClustersFor(dataLength) : 0;
  if (firstCluster == 0) {
    if (out.expected != 0) {
      out.problems.Add(Problem::kNoClustersForData);
    }
    return out;
  }
  if (!boot.IsValidCluster(firstCluster)) {
    out.problems.Add(Problem::kFirstClusterOutOfRange);
    out.stopCluster = firstCluster;
    return out;
  }
  // A loop is found as the chain guard finds one (ondisk/chain_guard.h), by
  // Brent's method, which also gives the loop's length; a sound chain
  // visits each heap cluster once, so no walk takes more steps than the
  // heap has clusters.
  std::uint32_t saved = firstCluster;
  std::uint64_t power = 1;
  std::uint64_t sinceSaved = 0;
  std::uint64_t loopLength = 0;
  std::uint32_t cluster = firstCluster;
  for (;;) {
    Append(&out, cluster);
    if (maxClusters != 0 && out.clusters >= maxClusters) {
      out.truncated = true;
      break;
    }
    std::uint32_t next = 0;
    if (!fat.Entry(cluster, &next)) {
      out.problems.Add(Problem::kChainReadFailed);
      out.stopCluster = cluster;
      break;
    }
    if (next == kFatEndOfChain) {
      break;
    }
    Problem stop = Problem::kCount;
    if (next == kFatBadCluster) {
      stop = Problem::kChainBadCluster;
    } else if (!boot.IsValidCluster(next)) {
      stop = Problem::kChainOutOfRange;
    } else if (next == saved) {
      stop = Problem::kChainLoop;
      loopLength = sinceSaved + 1;
    } else if (out.clusters >= boot.clusterCount) {
      stop = Problem::kChainLoop;
    }
    if (stop != Problem::kCount) {
      out.problems.Add(stop);
      out.stopCluster = cluster;
      out.stopValue = next;
      break;
    }
    if (++sinceSaved == power) {
      saved = next;
      power *= 2;
      sinceSaved = 0;
    }
    cluster = next;
  }
  if (loopLength != 0) {
    CutAtLoop(fat, firstCluster, loopLength, &out);
  }
  if (!lengthKnown) {
    out.expected = out.clusters;
  } else if (out.clusters != out.expected && (!out.truncated || out.clusters > out.expected)) {
    out.problems.Add(Problem::kChainLengthMismatch);
  }
  return out;
}

StreamClusters StreamClustersOf(FatReader& fat, const BootRegion& boot, std::uint32_t firstCluster,
                                std::uint64_t dataLength, bool noFatChain,
                                std::uint64_t maxClusters) {
  if (noFatChain) {
    return ContiguousClusters(boot, firstCluster, dataLength);
  }
  return ChainClusters(fat, boot, firstCluster, dataLength, maxClusters);
}

}  // namespace fatextents::exfat
