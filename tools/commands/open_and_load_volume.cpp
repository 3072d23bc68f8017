// Opening and walking a volume for the commands that read all of it.
#include "commands/open_and_load_volume.h"

#include <cstdint>
#include <iostream>

#include "commands/volume_options.h"
#include "output/progress.h"
#include "text/escape.h"
#include "walk/exfat_model.h"

namespace fatextents::tool {

bool OpenVolumeToWalk(const VolumeOptions& source, OpenedVolume* volume, std::string* error) {
  if (!volume->UseCodePage(source.codePage)) {
    *error = CodePageError(source.codePage);
    return false;
  }
  return volume->Open(source.volume, RequestOf(source), error);
}

bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model,
                       std::string* error) {
  if (!OpenVolumeToWalk(source, volume, error)) {
    return false;
  }
  ProgressBar bar;
  std::string reason;
  const WalkProgress progress = [&](std::uint64_t done, std::uint64_t total) {
    bar.Update(done, total);
  };
  const bool loaded = volume->isExFat() ? LoadExFatModel(volume->exFat(), volume->source(), model,
                                                         progress, &reason)
                                        : LoadVolumeModel(*volume, model, progress, &reason);
  bar.Finish();
  if (!loaded) {
    *error = source.volume + ": " + reason;
    return false;
  }
  return true;
}

bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model) {
  std::string error;
  if (!OpenAndLoadVolume(source, volume, model, &error)) {
    std::cerr << "fatextents: " << TerminalLines(error) << "\n";
    return false;
  }
  return true;
}

std::string CodePageError(unsigned codePage) {
  return "code page " + std::to_string(codePage) + " is not one this system can convert";
}

}  // namespace fatextents::tool
