// `fatextents free`: the runs of free clusters and of bad ones, from one scan
// of the first FAT a slice at a time, written as they are found (on exFAT,
// from the allocation bitmap through the walk).
#include <iostream>
#include <memory>
#include <string>

#include "analysis/free_runs.h"
#include "commands/command_stop.h"
#include "commands/commands.h"
#include "commands/open_and_load_volume.h"
#include "commands/volume_options.h"
#include "output/file_system_name.h"
#include "output/free_output.h"
#include "output/output_stream.h"
#include "text/escape.h"
#include "walk/exfat_model.h"
#include "walk/fat_slices.h"

namespace fatextents::tool {

int RunFreeCommand(const FreeOptions& options) {
  OpenedVolume volume;
  const std::string& path = options.source.volume;
  std::string error;
  if (!OpenVolumeToWalk(options.source, &volume, &error)) {
    return StopCommand(path, RequestOf(options.source), options.json, error);
  }
  const FreeFormat format = options.json  ? FreeFormat::kJson
                            : options.csv ? FreeFormat::kCsv
                                          : FreeFormat::kText;
  if (volume.isExFat()) {
    // exFAT keeps its free space in the allocation bitmap, which the walk
    // reads into the model: a cluster no file holds and the bitmap marks
    // free has entry 0 there, as on FAT.
    VolumeModel model;
    if (!LoadExFatModel(volume.exFat(), volume.source(), &model, {}, &error)) {
      return StopCommand(path, RequestOf(options.source), options.json, path + ": " + error);
    }
    FreeOutput output(format, path, volume.location(), model.layout,
                      FileSystemName(model.layout, true));
    FreeRunFinder finder(32, EntryForm::kWords,
                         [&](RunKind kind, const ClusterRun& run) { output.Run(kind, run); });
    if (output.Wanted() && model.fat.size() > 2) {
      finder.TakeWords(model.fat.data() + 2, 2, model.fat.size() - 2);
    }
    finder.Finish();
    output.Finish();
    StandardOutput().Flush();
    return kExitOk;
  }
  const fatview::Geometry& layout = volume.view().geometry();
  // The FAT's first slice is read before anything is written, so that a
  // FAT that cannot be read at all stops the command with nothing printed.
  std::unique_ptr<FreeOutput> output;
  // FAT16 and FAT32 entries as read, the finder leaving FAT32's top bits out.
  FreeRunFinder finder(layout.FatBits(), EntryForm::kStored,
                       [&](RunKind kind, const ClusterRun& run) { output->Run(kind, run); });
  const bool read = ScanFat(
      volume.source(), layout,
      [&](const std::uint8_t* entries, std::uint32_t first, std::size_t count) {
        if (output == nullptr) {
          output = std::make_unique<FreeOutput>(format, path, volume.location(), layout,
                                                FileSystemName(layout, false));
        }
        if (output->Wanted()) {
          finder.Take(entries, first, count);
        }
      },
      &error);
  if (!read && output == nullptr) {
    return StopCommand(path, RequestOf(options.source), options.json, path + ": " + error);
  }
  if (output == nullptr) {  // a FAT of entries 0 and 1 alone
    output = std::make_unique<FreeOutput>(format, path, volume.location(), layout,
                                          FileSystemName(layout, false));
  }
  finder.Finish();
  output->Finish();
  StandardOutput().Flush();
  if (!read) {
    std::cerr << "fatextents: " << TerminalText(path) << ": " << error << "\n";
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace fatextents::tool
