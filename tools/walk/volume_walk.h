// Opening a volume for the tool and walking it into a VolumeModel through the
// read-only FAT view: the FAT read once, every directory listed once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "walk/fat_reader.h"
#include "platform/posix/fat_view.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// An image file or block device opened read-only, its boot sector checked.
class OpenedVolume {
 public:
  OpenedVolume() = default;
  ~OpenedVolume();
  OpenedVolume(const OpenedVolume&) = delete;
  OpenedVolume& operator=(const OpenedVolume&) = delete;

  // Opens path and reads its geometry. False, with one line in *error that
  // names the volume and the reason (cannot open, not a FAT16/FAT32 volume,
  // FAT12 not supported), otherwise.
  bool Open(const std::string& path, std::string* error);

  fatview::Volume& view() { return volume_; }
  // The volume's bytes, read straight from it.
  fatview::ByteSource& source() { return *source_; }
  VolumeLayout Layout() const;

 private:
  int fd_ = -1;
  std::unique_ptr<fatview::FdByteSource> source_;
  fatview::Volume volume_;
};

// Progress of a walk: clusters accounted for so far, out of the clusters in
// use (an estimate from the sizes of the entries seen).
using WalkProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the FAT once and lists every directory from the root, depth first,
// each directory at most once (a directory entry that leads back to a
// directory already listed is recorded in walkErrors and not followed).
// False, with *error, only when the FAT cannot be read; a directory that
// cannot be listed in full is recorded in walkErrors and the walk goes on.
// listingThreads caps the threads that list directories (0: a few, as the
// machine has cores); the model is the same whatever the number.
bool LoadVolumeModel(OpenedVolume& volume, VolumeModel* model, const WalkProgress& progress,
                     std::string* error, unsigned listingThreads = 0);

}  // namespace fatextents::tool
