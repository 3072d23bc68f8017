// Opening and walking a volume with the command's options.
#include "commands/open_and_load_volume.h"

#include <iostream>

#include "commands/volume_options.h"
#include "output/walk_progress_bar.h"
#include "parallel/workers.h"
#include "text/escape.h"

namespace fatextents::tool {

bool OpenVolumeToWalk(const VolumeOptions& source, OpenedVolume* volume, std::string* error) {
  return OpenVolumeToWalk(source.volume, RequestOf(source), source.codePage, volume, error);
}

bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model,
                       std::string* error) {
  // The walk waits for its helpers' listings in its order, and one put off
  // by another process holds it up: on a busy machine the walk and what
  // follows run on one thread, as `files` does (busy-machine rows).
  CapWorkersToIdleCpus();
  WalkProgressBar bar;
  return OpenAndLoadVolume(source.volume, RequestOf(source), source.codePage, volume, model, bar,
                           error);
}

bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model) {
  std::string error;
  if (!OpenAndLoadVolume(source, volume, model, &error)) {
    std::cerr << "fatextents: " << TerminalLines(error) << "\n";
    return false;
  }
  return true;
}

}  // namespace fatextents::tool
