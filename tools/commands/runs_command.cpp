// `fatextents runs`: binds the volume to a drive letter, opens it through the
// library, asks for every path and prints what came back; on FAT12, which
// the library does not open, follows each chain through the FAT view.

#include <cstdio>
#include <iostream>

#include "commands/command_stop.h"
#include "commands/commands.h"
#include "commands/exfat_commands.h"
#include "commands/open_and_load_volume.h"
#include "commands/runs_results.h"
#include "commands/volume_options.h"
#include "fatextents.h"
#include "model/file_runs.h"
#include "output/file_system_name.h"
#include "output/shown_path.h"
#include "output/text_format.h"
#include "text/escape.h"
#include "walk/entry_names.h"
#include "walk/extent_walk.h"
#include "walk/opened_volume.h"
#include "walk/path_resolution.h"
#include "walk/short_path_entry.h"
#include "walk/view_chain_runs.h"

namespace fatextents::tool {

namespace {

constexpr char kDrive = 'C';

// The most runs of a file asked of the library, whose list holds them all;
// a file of more has its runs walked over the FAT view as the library walks
// them, and printed a block at a time (the library is not asked for it, so
// --trace shows no request).
constexpr std::uint64_t kLibraryRuns = std::uint64_t{1} << 16;

// The runs and clusters of the chain from first as the library would list
// them, when they are more than kLibraryRuns and the chain is sound; else
// nothing, and the library is asked.
std::unique_ptr<RunBlocks> LongRuns(fatview::Volume& view, fatview::ByteSource& source,
                                    std::uint32_t first) {
  std::uint64_t runs = 0;
  const auto count = [&runs](std::uint32_t start, std::uint32_t) {
    runs += start != 0 ? 1 : 0;
    return runs <= kLibraryRuns;
  };
  if (first == 0 || WalkExtents(view, &source, first, count) != ExtentWalkEnd::kStopped) {
    return nullptr;
  }
  runs = 0;
  std::uint64_t clusters = 0;
  const auto all = [&](std::uint32_t start, std::uint32_t length) {
    if (start != 0) {
      ++runs;
      clusters += length;
    }
    return true;
  };
  // A chain the library refuses (a circle) or one that cannot be read whole
  // is left to the library, whose answer is short.
  if (WalkExtents(view, &source, first, all) != ExtentWalkEnd::kWhole) {
    return nullptr;
  }
  return std::make_unique<ExtentRuns>(view, &source, first, runs, clusters);
}

const char* ShapeName(std::int32_t shape) {
  switch (shape) {
    case FATEXTENTS_TRACE_ENTRY:
      return "enter";
    case FATEXTENTS_TRACE_EXIT:
      return "exit";
    case FATEXTENTS_TRACE_STATUS:
      return "status";
    case FATEXTENTS_TRACE_ERROR:
      return "error";
    case FATEXTENTS_TRACE_TEXT:
    case FATEXTENTS_TRACE_FORMATTED:
      return "text";
    default:
      return "event";
  }
}

// What the trace sink keeps between events: whether to print them
// (--trace), and the first error report of the request under way, which
// names the deepest reason ("BuildFileList - cluster chain loop").
struct TraceState {
  bool print = false;
  std::string firstError;
};

extern "C" void PrintTraceEvent(const FATEXTENTS_TRACE_EVENT* event, void* context) {
  TraceState& state = *static_cast<TraceState*>(context);
  if (event->Shape == FATEXTENTS_TRACE_ERROR && state.firstError.empty() &&
      event->Text != nullptr) {
    state.firstError = event->Text;
  }
  if (!state.print) {
    return;
  }
  // The events name paths, which may hold anything.
  const std::string text = TerminalText(event->Text != nullptr ? event->Text : "");
  switch (event->Shape) {
    case FATEXTENTS_TRACE_EXIT:
      std::cerr << "trace: exit\n";
      break;
    case FATEXTENTS_TRACE_STATUS:
    case FATEXTENTS_TRACE_ERROR:
      std::cerr << Format("trace: %s %d %s\n", ShapeName(event->Shape), event->Code, text.c_str());
      break;
    default:
      std::cerr << Format("trace: %s %s\n", ShapeName(event->Shape), text.c_str());
      break;
  }
}

// The library's session for the command: the trace sink, the volume's
// window of the disk bound to the drive letter and the library opened on
// it; undone in the reverse order however the command ends.
class LibrarySession {
 public:
  LibrarySession() = default;
  LibrarySession(const LibrarySession&) = delete;
  LibrarySession& operator=(const LibrarySession&) = delete;
  ~LibrarySession() { Close(); }

  // Ends the session now (the library's trace of it comes before what the
  // command prints next); once.
  void Close() {
    if (opened_) {
      ExitGetFATFileExtents();
    }
    if (bound_) {
      BindDriveLetter(kDrive, nullptr);
    }
    if (sink_) {
      SetDebugTraceSink(nullptr, nullptr);
    }
    opened_ = bound_ = sink_ = false;
  }

  // False, with *error, when the drive cannot be bound or the library cannot
  // open the volume.
  bool Open(const std::string& disk, const VolumeLocation& location, TraceState* trace,
            std::string* error) {
    // The sink is there without --trace too: a failed request's message
    // gives the library's reason.
    SetDebugTraceSink(PrintTraceEvent, trace);
    sink_ = true;
    // The library sees the volume's window of the disk as a device of its own.
    bound_ = BindDriveLetterRange(kDrive, disk.c_str(), location.offset, location.length) != 0;
    if (!bound_) {
      *error = disk + ": cannot bind it to a drive letter";
      return false;
    }
    // Exit undoes a failed initialization as well.
    opened_ = true;
    if (InitializeGetFATFileExtents(kDrive) != 1) {
      *error = disk + ": the library cannot open the volume";
      return false;
    }
    return true;
  }

 private:
  bool sink_ = false;
  bool bound_ = false;
  bool opened_ = false;
};

// The runs of one path as the library returns them, into *file; false, with
// *error, when the path is not found or the library cannot read it.
bool FindRuns(OpenedVolume& volume, const std::string& path, TraceState& trace, FileRuns* file,
              std::string* error) {
  const fatview::Geometry& layout = volume.view().geometry();
  std::string shortPath;
  if (!ResolveShortPath(volume, path, kDrive, &shortPath, error)) {
    return false;
  }
  ShortPathEntry found;
  if (!FindShortPathEntry(volume.view(), shortPath, volume.codePage(), &found)) {
    *error = "cannot read its directory entry";
    return false;
  }
  file->path = std::move(found.path);
  file->textPath = std::move(found.textPath);
  if (file->path == "/" && layout.FatBits() != 32) {
    // The library has no runs for the FAT16 root, which no cluster holds
    // (its request fails); the command shows where the root lies instead.
    file->directory = true;
    file->shortPath = shortPath;
    file->rootRegion = RootRegionOf(layout, volume.location().offset);
    return true;
  }
  file->rawName = std::move(found.rawName);
  file->directory = found.directory;
  file->size = found.size;
  if (!AppendOemText(shortPath, volume.codePage(), &file->shortPath)) {
    file->rawShortPath = shortPath;
  }
  if (layout.FatBits() == 12) {
    // The library does not open FAT12: the chain is followed through the
    // view instead, into the runs the library would give. A FAT12 volume
    // has too few clusters for a list that needs streaming.
    file->firstCluster = found.firstCluster;
    return FollowChainRuns(volume.view(), found.firstCluster, &file->extents, error);
  }
  file->longRuns = LongRuns(volume.view(), volume.source(), found.firstCluster);
  if (file->longRuns != nullptr) {
    file->firstCluster = found.firstCluster;
    return true;
  }
  FILE_LIST_HEADER* list = nullptr;
  std::uint32_t firstCluster = 0;
  trace.firstError.clear();
  const std::string libraryPath = ToLibraryPath(path, kDrive);
  if (GetFATFileExtents(libraryPath.c_str(), &list, &firstCluster) != 1 || list == nullptr) {
    *error = trace.firstError.empty() ? std::string("the library cannot read its extents")
                                      : "the library cannot read its extents: " + trace.firstError;
    return false;
  }
  file->firstCluster = firstCluster;
  const FILE_LIST_ENTRY* entries = FILE_LIST_ENTRIES(list);
  for (std::uint32_t i = 0; i < list->EntryCount; ++i) {
    // The library answers an empty file with one run at cluster 0, which
    // is no cluster of the volume: such a file has no runs.
    if (entries[i].StartCluster != 0) {
      file->extents.push_back({entries[i].StartCluster, entries[i].ClusterCount});
    }
  }
  FreeMemory(list);
  return true;
}

}  // namespace

int RunRunsCommand(const RunsOptions& options) {
  // The tool's own read-only view tells why a volume cannot be opened, finds
  // it in a disk, and gives the geometry for byte offsets, the short paths
  // to print and the entries' sizes.
  const std::string& disk = options.source.volume;
  const VolumeRequest request = RequestOf(options.source);
  OpenedVolume volume;
  std::string error;
  // The library's lookup and the view's short paths read 8.3 names in the
  // same page.
  if (!volume.UseCodePage(options.source.codePage) ||
      SetShortNameCodePage(options.source.codePage) == 0) {
    return StopCommand(disk, request, options.json, CodePageError(options.source.codePage));
  }
  if (!volume.Open(disk, request, &error)) {
    return StopCommand(disk, request, options.json, error);
  }
  if (volume.isExFat()) {
    return RunExFatRunsCommand(options, volume);
  }
  const fatview::Geometry& layout = volume.view().geometry();
  const VolumeLocation& location = volume.location();

  std::vector<FileRuns> files;
  std::vector<PathError> errors;
  {
    TraceState trace;
    trace.print = options.trace;
    LibrarySession library;
    // FAT12 volumes are read through the view alone.
    if (layout.FatBits() != 12 && !library.Open(disk, location, &trace, &error)) {
      library.Close();
      return StopCommand(disk, request, options.json, error);
    }
    for (const std::string& path : options.paths) {
      FileRuns file;
      std::string notFound;
      if (!FindRuns(volume, path, trace, &file, &notFound)) {
        errors.push_back({path, std::move(notFound)});
        continue;
      }
      // The runs stay printed as the library returned them; the status
      // says that they are not the whole story.
      CheckChainSize(layout, path, file, &errors);
      files.push_back(std::move(file));
    }
  }
  return WriteRunsResults(options, location, FileSystemName(layout, false), layout, files, errors);
}

}  // namespace fatextents::tool
