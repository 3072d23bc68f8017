// Opening and walking a volume for the commands that read all of it.
#include "walk/open_and_load_volume.h"

#include <cstdint>

#include "walk/exfat_model.h"
#include "walk/volume_walk.h"

namespace fatextents::tool {

bool OpenVolumeToWalk(const std::string& path, const VolumeRequest& request, unsigned codePage,
                      OpenedVolume* volume, std::string* error) {
  // The code page is settled before the path is touched, so a page that cannot be converted fails
  // without anything being opened.
  if (!volume->UseCodePage(codePage)) {
    *error = CodePageError(codePage);
    return false;
  }
  return volume->Open(path, request, error);
}

bool OpenAndLoadVolume(const std::string& path, const VolumeRequest& request, unsigned codePage,
                       OpenedVolume* volume, VolumeModel* model, WalkObserver& observer,
                       std::string* error) {
  if (!OpenVolumeToWalk(path, request, codePage, volume, error)) {
    return false;
  }
  observer.Started();
  std::string reason;
  const WalkProgress progress = [&observer](std::uint64_t done, std::uint64_t total) {
    observer.Progress(done, total);
  };
  // Open has already decided which reader holds the volume. exFat() dereferences a pointer that is
  // set only for an exFAT volume, so it may be called only on this branch.
  const bool loaded = volume->isExFat() ? LoadExFatModel(volume->exFat(), volume->source(), model,
                                                         progress, &reason)
                                        : LoadVolumeModel(*volume, model, progress, &reason);
  // Ended is told before the result is looked at, so an observer that heard Started hears Ended
  // after a failed load as well.
  observer.Ended();
  if (!loaded) {
    *error = path + ": " + reason;
    return false;
  }
  return true;
}

std::string CodePageError(unsigned codePage) {
  return "code page " + std::to_string(codePage) + " is not one this system can convert";
}

}  // namespace fatextents::tool
