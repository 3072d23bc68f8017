// Lost chains: heads first, then the circles that are left.
#include "analysis/lost_chains.h"

#include <cstdint>
#include <vector>

#include "analysis/claims.h"

namespace fatextents::tool {

template <class Claims>
void FindLostChains(const VolumeModel& model, const Claims& claims, VolumeAnalysis& out) {
  const fatview::Geometry& layout = model.layout;
  const std::uint32_t last = layout.MaxCluster();
  std::vector<bool> lost(model.fat.size(), false);
  std::vector<bool> pointedTo(model.fat.size(), false);
  for (std::uint32_t c = 2; c <= last; ++c) {
    const EntryKind kind = ClassifyEntry(layout, model.fat[c]);
    // A cluster is lost when its entry is in use and no walk claimed it. Clusters from the first
    // unreadable one on are left out, as their entries are not known.
    lost[c] = kind != EntryKind::kFree && kind != EntryKind::kBad && claims.Owner(c) == 0 &&
              c < model.firstUnreadableCluster;
  }
  for (std::uint32_t c = 2; c <= last; ++c) {
    // Only links from lost clusters count: a lost cluster that none of them points to is a head.
    if (lost[c] && ClassifyEntry(layout, model.fat[c]) == EntryKind::kNext && lost[model.fat[c]]) {
      pointedTo[model.fat[c]] = true;
    }
  }
  std::vector<bool> seen(model.fat.size(), false);
  auto follow = [&](std::uint32_t start, bool circular) {
    LostChain chain{start, 0, circular};
    std::uint32_t c = start;
    // Stopping at a seen cluster counts each one once. With 5 to 7, 6 to 7 and 7 the end, head 5
    // gets 2 clusters and head 6 gets 1.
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
    // Whatever no head reached lies on a circle. For 20 to 21 and back, 20 starts a chain of 2 and
    // 21 is then seen. A circle that a head leads into was counted with that head, as not
    // circular.
    if (lost[c] && !seen[c]) {
      follow(c, true);
    }
  }
}

template void FindLostChains(const VolumeModel& model, const OwnerClaims& claims,
                             VolumeAnalysis& out);
template void FindLostChains(const VolumeModel& model, const BitClaims& claims,
                             VolumeAnalysis& out);

}  // namespace fatextents::tool
