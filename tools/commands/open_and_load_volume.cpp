// Opening and walking a volume for the commands that read all of it.
#include "commands/open_and_load_volume.h"

#include <cstdint>
#include <iostream>

#include "commands/volume_options.h"
#include "output/progress.h"

namespace fatextents::tool {

bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model) {
  std::string error;
  if (!volume->Open(source.volume, RequestOf(source), &error)) {
    std::cerr << "fatextents: " << error << "\n";
    return false;
  }
  ProgressBar bar;
  const bool loaded = LoadVolumeModel(
      *volume, model, [&](std::uint64_t done, std::uint64_t total) { bar.Update(done, total); },
      &error);
  bar.Finish();
  if (!loaded) {
    std::cerr << "fatextents: " << source.volume << ": " << error << "\n";
    return false;
  }
  return true;
}

}  // namespace fatextents::tool
