// What a walk of a whole volume tells whoever shows its progress: when it
// starts, how far it is, and when it is over. The walk room draws nothing;
// the output room's progress bar is one observer (output/walk_progress_bar.h).
#pragma once

#include <cstdint>

namespace fatextents::tool {

class WalkObserver {
 public:
  virtual ~WalkObserver() = default;
  // The volume is open, and its walk starts.
  virtual void Started() {}
  // Bytes read so far, of the bytes to read as far as the walk knows them
  // (WalkProgress, volume_walk.h): from the thread that reads the FAT and
  // the one that lists, maybe at the same time.
  virtual void Progress(std::uint64_t done, std::uint64_t total) = 0;
  // The walk is over, whether the volume loaded or not.
  virtual void Ended() {}
};

}  // namespace fatextents::tool
