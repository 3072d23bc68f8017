// `fatextents runs`: binds the volume to a drive letter, opens it through the
// library, asks for every path and prints what came back.
#include "commands/runs_command.h"

#include <cstdio>
#include <iostream>

#include "commands/commands.h"
#include "commands/volume_options.h"
#include "fatextents.h"
#include "fatview/short_path.h"
#include "output/escape.h"
#include "output/json_output.h"
#include "output/output_stream.h"
#include "output/shown_path.h"
#include "output/text_format.h"
#include "platform/platform.h"
#include "walk/entry_names.h"
#include "walk/opened_volume.h"

namespace fatextents::tool {

namespace {

constexpr char kDrive = 'C';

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

extern "C" void PrintTraceEvent(const FATEXTENTS_TRACE_EVENT* event, void* /*context*/) {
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

void PrintText(const FileRuns& file) {
  Print("%s\n", TerminalText(file.path).c_str());
  Print("  short path     %s\n", TextShortPath(file.shortPath).c_str());
  Print("  first cluster  %u\n", file.firstCluster);
  Print("  fragments      %zu\n", file.extents.size());
  for (std::size_t i = 0; i < file.extents.size(); ++i) {
    const auto [start, count] = file.extents[i];
    const auto [offset, length] = file.byteRanges[i];
    if (length == 0) {
      Print("  run %-4zu cluster %u (%u), no data cluster: nothing on the volume\n", i + 1, start,
            count);
      continue;
    }
    Print("  run %-4zu clusters %u-%u (%u)  bytes offset %llu length %llu\n", i + 1, start,
          start + count - 1, count, static_cast<unsigned long long>(offset),
          static_cast<unsigned long long>(length));
  }
}

}  // namespace

std::string NotFoundMessage(std::uint32_t lastError) {
  switch (lastError) {
    case fatextents::kErrorFileNotFound:
      return "no such file or directory";
    case fatextents::kErrorPathNotFound:
      return "no such directory on the path";
    case fatextents::kErrorInvalidName:
      return "not a valid path";
    case fatextents::kErrorFilenameTooLong:
      return "path too long";
    default:
      return "cannot resolve the path (error " + std::to_string(lastError) + ")";
  }
}

std::string ToLibraryPath(const std::string& path, char drive) {
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.erase(0, 2);
  }
  for (char& ch : rest) {
    if (ch == '/') {
      ch = '\\';
    }
  }
  const std::size_t first = rest.find_first_not_of('\\');
  rest.erase(0, first == std::string::npos ? rest.size() : first);
  return std::string(1, drive) + ":\\" + rest;
}

int RunRunsCommand(const RunsOptions& options) {
  // The tool's own read-only view tells why a volume cannot be opened, finds
  // it in a disk, and gives the geometry for byte offsets and the short
  // paths to print.
  const std::string& disk = options.source.volume;
  OpenedVolume volume;
  std::string error;
  // The library's lookup and the view's short paths read 8.3 names in the
  // same page.
  if (!volume.UseCodePage(options.source.codePage) ||
      SetShortNameCodePage(options.source.codePage) == 0) {
    std::cerr << "fatextents: code page " << options.source.codePage
              << " is not one this system can convert\n";
    return kExitUsage;
  }
  if (!volume.Open(disk, RequestOf(options.source), &error)) {
    std::cerr << "fatextents: " << TerminalLines(error) << "\n";
    return kExitUsage;
  }
  const fatview::Geometry& layout = volume.view().geometry();
  const VolumeLocation& location = volume.location();

  if (options.trace) {
    SetDebugTraceSink(PrintTraceEvent, nullptr);
  }
  // The library sees the volume's window of the disk as a device of its own.
  if (BindDriveLetterRange(kDrive, disk.c_str(), location.offset, location.length) == 0) {
    std::cerr << "fatextents: " << TerminalText(disk) << ": cannot bind it to a drive letter\n";
    SetDebugTraceSink(nullptr, nullptr);
    return kExitUsage;
  }
  const bool opened = InitializeGetFATFileExtents(kDrive) == 1;
  if (!opened) {
    ExitGetFATFileExtents();
    BindDriveLetter(kDrive, nullptr);
    SetDebugTraceSink(nullptr, nullptr);
    std::cerr << "fatextents: " << TerminalText(disk) << ": the library cannot open the volume\n";
    return kExitUsage;
  }

  std::vector<FileRuns> files;
  std::vector<PathError> errors;
  for (const std::string& path : options.paths) {
    const std::string libraryPath = ToLibraryPath(path, kDrive);
    char shortPath[512] = {};
    std::uint32_t lastError = 0;
    const std::uint32_t length =
        fatview::ShortPathOnVolume(volume.source(), libraryPath.c_str(), shortPath,
                                   sizeof shortPath, &lastError, &volume.codePage());
    if (length == 0 || length >= sizeof shortPath) {
      errors.push_back({path, length == 0 ? NotFoundMessage(lastError) : "path too long"});
      continue;
    }
    FILE_LIST_HEADER* list = nullptr;
    std::uint32_t firstCluster = 0;
    if (GetFATFileExtents(libraryPath.c_str(), &list, &firstCluster) != 1 || list == nullptr) {
      errors.push_back({path, "the library cannot read its extents"});
      continue;
    }
    FileRuns file;
    file.path = path;
    file.firstCluster = firstCluster;
    if (!AppendOemText(shortPath, volume.codePage(), &file.shortPath)) {
      file.lossyShortPath = shortPath;
    }
    const FILE_LIST_ENTRY* entries = FILE_LIST_ENTRIES(list);
    for (std::uint32_t i = 0; i < list->EntryCount; ++i) {
      const FILE_LIST_ENTRY& entry = entries[i];
      file.extents.emplace_back(entry.StartCluster, entry.ClusterCount);
      // A run that starts on no data cluster (an empty file's cluster 0)
      // has no bytes on the volume. Offsets are those of the disk as named.
      if (layout.IsValidCluster(entry.StartCluster)) {
        file.byteRanges.emplace_back(
            location.offset + layout.ClusterOffset(entry.StartCluster),
            static_cast<std::uint64_t>(entry.ClusterCount) * layout.ClusterBytes());
      } else {
        file.byteRanges.emplace_back(0, 0);
      }
    }
    FreeMemory(list);
    files.push_back(std::move(file));
  }
  ExitGetFATFileExtents();
  BindDriveLetter(kDrive, nullptr);
  SetDebugTraceSink(nullptr, nullptr);

  if (options.json) {
    StandardOutput().Write(DumpJson(RunsJson(disk, location, files, errors)));
  } else {
    for (const FileRuns& file : files) {
      PrintText(file);
    }
  }
  StandardOutput().Flush();  // before the lines on stderr
  for (const PathError& e : errors) {
    std::cerr << "fatextents: " << TerminalText(disk) << ": " << TerminalText(e.path) << ": "
              << e.message << "\n";
  }
  return errors.empty() ? kExitOk : kExitSomeNotFound;
}

}  // namespace fatextents::tool
