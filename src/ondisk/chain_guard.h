// The guard on every walk along a cluster chain. A chain that comes back to
// a cluster it has already passed runs in a circle and would never end.
// Brent's method finds that within a few times the circle's length without
// remembering the clusters: one cluster is saved, and moved ahead to the
// current one after 1, 2, 4, 8 ... steps; meeting it again is a circle. And a
// sound chain visits each cluster once, so a chain cannot take more steps
// than the volume has clusters: the step bound stops whatever Brent's method
// has not caught yet.
#pragma once

#include <cstdint>

namespace fatextents {

class ChainGuard {
 public:
  // A walk from cluster first that may take at most maxSteps steps.
  ChainGuard(std::uint32_t first, std::uint64_t maxSteps) : saved_(first), maxSteps_(maxSteps) {}

  // Takes the step to next, the cluster that follows the current one. False
  // when the chain runs in a circle: next is the saved cluster, or the step
  // is one more than maxSteps. What a false means (an error, a trace text)
  // is the caller's.
  bool Step(std::uint32_t next) {
    if (++steps_ > maxSteps_) {
      return false;
    }
    if (next == saved_) {
      return false;
    }
    if (++sinceSaved_ == power_) {
      saved_ = next;
      power_ *= 2;
      sinceSaved_ = 0;
    }
    return true;
  }

 private:
  std::uint32_t saved_;
  std::uint64_t maxSteps_;
  std::uint64_t steps_ = 0;
  std::uint64_t power_ = 1;
  std::uint64_t sinceSaved_ = 0;
};

}  // namespace fatextents
