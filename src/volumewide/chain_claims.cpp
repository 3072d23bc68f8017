// Chain walks that claim their clusters.
#include "volumewide/chain_claims.h"

#include <algorithm>

#include "core/vol_data.h"
#include "ondisk/fat_entry.h"
#include "volume/fat_table.h"

namespace fatextents {
namespace {

// The end-of-chain marks of the width the library reads the FAT with.
bool IsEndMark(std::uint32_t value) {
  return value > (VolData.IsFAT32 != 0 ? Fat32Entries::kBadMark : Fat16Entries::kBadMark);
}

bool RunsHold(const std::vector<FILE_LIST_ENTRY>& runs, std::uint32_t cluster) {
  return std::any_of(runs.begin(), runs.end(), [cluster](const FILE_LIST_ENTRY& run) {
    return cluster - run.StartCluster < run.ClusterCount;
  });
}

}  // namespace

ChainClaims::ChainClaims() : bits_((std::size_t{VolData.ClusterLimit} + 63) / 64) {}

bool ChainClaims::RangeFree(std::uint32_t first, std::uint32_t count) const {
  for (std::uint32_t c = first; c < first + count;) {
    const std::uint32_t bit = c % 64;
    const std::uint32_t take = std::min<std::uint32_t>(64 - bit, first + count - c);
    const std::uint64_t mask = (take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1)
                               << bit;
    if ((bits_[c / 64] & mask) != 0) {
      return false;
    }
    c += take;
  }
  return true;
}

void ChainClaims::ClaimRange(std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t c = first; c < first + count;) {
    const std::uint32_t bit = c % 64;
    const std::uint32_t take = std::min<std::uint32_t>(64 - bit, first + count - c);
    const std::uint64_t mask = (take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1)
                               << bit;
    bits_[c / 64] |= mask;
    c += take;
  }
}

std::uint32_t ChainClaims::Walk(std::uint32_t first, std::vector<FILE_LIST_ENTRY>* runs,
                                std::uint64_t* clusters) {
  runs->clear();
  *clusters = 0;
  if (first == 0) {
    runs->push_back(FILE_LIST_ENTRY{0, 1});
    return 0;
  }
  if (IsValidCluster(first) == 0) {
    return FATEXTENTS_DAMAGE_BROKEN;
  }
  const std::uint32_t limit = VolData.ClusterLimit;
  std::uint32_t cluster = first;
  for (;;) {
    if (Claimed(cluster)) {
      return RunsHold(*runs, cluster) ? FATEXTENTS_DAMAGE_CIRCULAR : FATEXTENTS_DAMAGE_CROSS_LINKED;
    }
    // The run from cluster on whose entries each point to the next cluster,
    // none of them claimed: a block at a time while whole blocks continue,
    // then entry by entry. Every cluster up to last is a data cluster.
    std::uint32_t last = cluster;
    while (limit - last > kClaimBlock && BlockContinues(last) && RangeFree(last + 1, kClaimBlock)) {
      last += kClaimBlock;
    }
    while (last + 1 < limit && GetNextCluster(last) == last + 1 && !Claimed(last + 1)) {
      ++last;
    }
    ClaimRange(cluster, last - cluster + 1);
    *clusters += last - cluster + 1;
    if (!runs->empty() && runs->back().StartCluster + runs->back().ClusterCount == cluster) {
      runs->back().ClusterCount += last - cluster + 1;
    } else {
      runs->push_back(FILE_LIST_ENTRY{cluster, last - cluster + 1});
    }
    // A cluster below ClusterLimit has its entry in the copy.
    const std::uint32_t next = GetNextCluster(last);
    if (IsValidCluster(next) == 0) {
      return IsEndMark(next) ? 0 : FATEXTENTS_DAMAGE_BROKEN;
    }
    cluster = next;
  }
}

bool ChainClaims::BlockContinues(std::uint32_t first) const {
  std::uint32_t differ = 0;
  for (std::uint32_t i = 0; i < kClaimBlock; ++i) {
    differ |= GetNextCluster(first + i) ^ (first + i + 1);
  }
  return differ == 0;
}

}  // namespace fatextents
