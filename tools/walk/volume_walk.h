// The walk room: how the command reads a volume. A volume opened read-only
// (opened_volume.h), a path resolved on it (path_resolution.h), the FAT read
// once (fat_reader.h, started by start_fat_read.h, counted as it comes in by
// fat_counts.h) while the directories are walked in the order of
// src/treewalk with the command's listings plugged in (directory_walk.h):
// each listed by directory_lister.h, the next ones ahead of the walk in its
// order on a few threads (listings_ahead.h); the walk with
// paths of `files` (path_walk.h); a chain walked as the library walks it,
// for `runs` (extent_walk.h); a volume opened and walked into a model in
// one call, its progress told to an observer (open_and_load_volume.h,
// walk_observer.h). An exFAT volume is walked into the same model by
// exfat_model.h, its directories listed by exfat_listings.h, its paths
// looked up by exfat_paths.h. The FAT read a slice at a time
// (fat_slices.h) and the volume's health (read_health.h). This header: the walk into a VolumeModel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fatview/byte_source.h"
#include "fatview/code_page.h"
#include "fatview/volume.h"
#include "model/volume_model.h"
#include "walk/opened_volume.h"

namespace fatextents::tool {

// Progress of a walk in bytes: read so far (of the FAT, and of the directory
// chains listed), out of the bytes to read as far as the walk knows them (the
// FAT, the directories listed, and those found but not listed yet, a
// cluster each until they are). Called from the thread that reads the FAT
// and from the one that lists, maybe at the same time: it must allow that.
using WalkProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the FAT once (from source, the bytes under view, which must be open
// on them and allow reads from several threads at once) and lists every
// directory in the walk's order (directory_walk.h), each cluster of a
// directory chain at most once, what the walk records going into
// walkErrors. So the walk costs the FAT, the directory clusters and the
// entries, whatever the chains and the depth. False, with *error, only when
// the FAT cannot be read; a directory that cannot be listed in full is
// recorded in walkErrors and the walk goes on. listingThreads caps the
// threads that list directories (0: WorkerCount()); with 1, the FAT is read
// on the calling thread too, and the walk starts no thread. The model is
// the same whatever the number. 8.3 names are decoded through codePage.
bool LoadVolumeModel(fatview::Volume& view, fatview::ByteSource& source,
                     const fatview::CodePage& codePage, VolumeModel* model,
                     const WalkProgress& progress, std::string* error, unsigned listingThreads = 0);

// The same on a volume the command opened.
inline bool LoadVolumeModel(OpenedVolume& volume, VolumeModel* model, const WalkProgress& progress,
                            std::string* error, unsigned listingThreads = 0) {
  return LoadVolumeModel(volume.view(), volume.source(), volume.codePage(), model, progress, error,
                         listingThreads);
}

}  // namespace fatextents::tool
