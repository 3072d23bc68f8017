// The progress bar (progress.h) as the observer of a volume's walk
// (walk/walk_observer.h): drawn from the walk's start to its end.
#pragma once

#include <cstdint>
#include <optional>

#include "output/progress.h"
#include "walk/walk_observer.h"

namespace fatextents::tool {

class WalkProgressBar final : public WalkObserver {
 public:
  void Started() override { bar_.emplace(); }
  void Progress(std::uint64_t done, std::uint64_t total) override { bar_->Update(done, total); }
  void Ended() override { bar_->Finish(); }

 private:
  std::optional<ProgressBar> bar_;  // on stderr, from Started on
};

}  // namespace fatextents::tool
