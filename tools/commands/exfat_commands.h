// The commands that read a file's runs on an exFAT volume: `runs` and
// `files` there, which have no library (it reads FAT16 and FAT32 only) and
// no 8.3 names. `report` and `map` need nothing of their own: the walk of
// walk/exfat_model.h gives them the model a FAT volume's walk gives.
#pragma once

#include "commands/commands.h"
#include "walk/opened_volume.h"

namespace fatextents::tool {

// `runs` on the exFAT volume opened in volume: each path looked up without
// regard to case (walk/exfat_paths.h), its clusters as its stream gives
// them (one run for a stream that needs no FAT chain), printed as on FAT.
// The short path is the path itself with a drive, as a system answers on a
// volume without 8.3 names.
int RunExFatRunsCommand(const RunsOptions& options, OpenedVolume& volume);

// `files` on the exFAT volume opened in volume: the walk into the model,
// then every file (or those at and under the paths given) with its runs
// walked over the model's FAT as `files` walks a FAT volume's.
int RunExFatFilesCommand(const FilesOptions& options, OpenedVolume& volume);

}  // namespace fatextents::tool
