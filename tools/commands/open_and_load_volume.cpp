// Opening and walking a volume for the commands that read all of it.
#include "commands/open_and_load_volume.h"

#include <cstdint>
#include <iostream>

#include "commands/volume_options.h"
#include "output/escape.h"
#include "output/progress.h"

namespace fatextents::tool {

bool OpenAndLoadVolume(const VolumeOptions& source, OpenedVolume* volume, VolumeModel* model) {
  std::string error;
  if (!volume->UseCodePage(source.codePage)) {
    std::cerr << "fatextents: code page " << source.codePage
              << " is not one this system can convert\n";
    return false;
  }
  if (!volume->Open(source.volume, RequestOf(source), &error)) {
    std::cerr << "fatextents: " << TerminalLines(error) << "\n";
    return false;
  }
  ProgressBar bar;
  const bool loaded = LoadVolumeModel(
      *volume, model, [&](std::uint64_t done, std::uint64_t total) { bar.Update(done, total); },
      &error);
  bar.Finish();
  if (!loaded) {
    std::cerr << "fatextents: " << TerminalText(source.volume) << ": " << TerminalText(error)
              << "\n";
    return false;
  }
  return true;
}

}  // namespace fatextents::tool
