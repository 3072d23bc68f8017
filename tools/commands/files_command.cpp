// `fatextents files`: every file and directory of a volume (or those at and
// under the paths given) with its runs, read in one walk and printed as it
// goes, in the order of the directories on disk. What it holds is the FAT,
// the directories on the way down and a few thousand entries on their way
// out, whatever the number of files.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/chain_problem.h"
#include "analysis/joined_entries.h"
#include "commands/command_stop.h"
#include "commands/commands.h"
#include "commands/exfat_commands.h"
#include "commands/files_listing.h"
#include "commands/open_and_load_volume.h"
#include "commands/volume_options.h"
#include "model/cluster_array.h"
#include "model/file_runs.h"
#include "output/file_system_name.h"
#include "output/files_writer.h"
#include "output/ordered_file_writer.h"
#include "output/output_stream.h"
#include "output/problem_lines.h"
#include "output/progress.h"
#include "output/shown_path.h"
#include "parallel/workers.h"
#include "text/escape.h"
#include "text/utf8.h"
#include "walk/directory_lister.h"
#include "walk/directory_walk.h"
#include "walk/entry_names.h"
#include "walk/fat_reader.h"
#include "walk/listings_ahead.h"
#include "walk/path_resolution.h"
#include "walk/read_tally.h"
#include "walk/start_fat_read.h"

namespace fatextents::tool {

namespace {

constexpr char kDrive = 'C';

// The problems other than the chains', as the document holds them and as
// stderr shows them.
struct FoundErrors {
  std::vector<FilesError> errors;
  std::vector<std::string> shown;

  void Add(FilesError error, std::string line) {
    errors.push_back(std::move(error));
    shown.push_back(std::move(line));
  }
};

// The path of the entry each joining chain runs into: the same walk again,
// only when some chain joins another.
std::function<std::string(const ChainProblem&)> JoinedPaths(
    OpenedVolume& volume, const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat,
    const std::unordered_set<std::string>* selecting, const std::vector<ChainProblem>& problems) {
  std::vector<std::uint32_t> clusters;
  for (const ChainProblem& problem : problems) {
    if (problem.stop.end == ChainEnd::kJoin) {
      clusters.push_back(problem.stop.value);
    }
  }
  std::shared_ptr<JoinedEntries> joined;
  if (!clusters.empty()) {
    joined = std::make_shared<JoinedEntries>(layout, fat, volume.codePage(), selecting,
                                             std::move(clusters));
    DirectoryLister lister;
    lister.Prepare(volume.view(), volume.codePage());
    WalkDirectories(volume.view(), lister, *joined);
  }
  return [joined](const ChainProblem& problem) {
    return problem.stop.end == ChainEnd::kJoin ? joined->PathOf(problem.stop.value) : std::string();
  };
}

// Every directory walked into listing, the next ones listed ahead on a few
// threads while this one records the entries listed and walks their chains,
// a window of them at a time, with the free entries when deleted. False
// when the FAT could not be read.
bool WalkFiles(OpenedVolume& volume, FilesListing& listing, ReadTally& tally, bool deleted) {
  DirectoryLister lister;
  lister.Prepare(volume.view(), volume.codePage());
  if (deleted) {
    lister.ListDeleted();
  }
  const unsigned helpers = WorkerCount() - 1;
  std::unique_ptr<ListingsAhead> ahead;
  if (helpers > 0) {
    ahead = std::make_unique<ListingsAhead>(volume.view(), lister, helpers, kListingWindowBytes);
  }
  WalkDirectories(
      volume.view(), lister, listing,
      [&tally](std::uint64_t bytesListed, std::uint64_t directoriesLeft) {
        tally.Listed(bytesListed, directoriesLeft);
      },
      ahead.get());
  return listing.Finish();
}

// Every problem but the chains', in the order: paths, directories, the
// FAT's shortfall, the walk's errors, lost clusters (counted only when every
// entry was walked).
FoundErrors CollectErrors(const std::vector<PathError>& pathErrors,
                          const std::unordered_set<std::string>& targets,
                          const FilesListing& listing, const fatview::CodePage& page,
                          const std::string& shortfall, const std::optional<std::string>& lost) {
  FoundErrors found;
  for (const PathError& e : pathErrors) {
    found.Add({e.message, ValidUtf8(e.path)}, TerminalText(e.path) + ": " + e.message);
  }
  for (const std::string& target : targets) {
    if (!listing.MetTargets().contains(target)) {
      std::string decoded;
      AppendOemText(target, page, &decoded);
      const std::string message = "not listed: a directory on its path could not be read in full";
      found.Add({message, decoded}, TextShortPath(decoded) + ": " + message);
    }
  }
  if (!shortfall.empty()) {
    found.Add({shortfall, std::string()}, TerminalText(shortfall));
  }
  for (const ShownError& e : listing.walkErrors()) {
    found.Add(e.error, e.line);
  }
  if (lost.has_value()) {
    found.Add({*lost, std::string()}, *lost);
  }
  return found;
}

// The end of the document: the files' list closed, then every error, the
// chains' problems put into words one at a time.
void WriteEnd(const FilesWriter& writer, bool anyShown, const FoundErrors& found,
              const std::vector<ChainProblem>& problems,
              const std::function<std::string(const ChainProblem&)>& joinedPath) {
  OutputText tail;
  writer.EndFiles(anyShown, &tail);
  bool firstError = true;
  for (const FilesError& e : found.errors) {
    writer.Error(e, firstError, &tail);
    firstError = false;
  }
  for (const ChainProblem& problem : problems) {
    writer.Error({ProblemMessage(problem, joinedPath(problem)), problem.path}, firstError, &tail);
    firstError = false;
    if (tail.size() >= kBatchEntries * 64) {
      StandardOutput().Write(tail.view());
      tail.clear();
    }
  }
  writer.End(!firstError, &tail);
  StandardOutput().Write(tail.view());
}

void ShowProblems(const std::string& disk, const FoundErrors& found,
                  const std::vector<ChainProblem>& problems,
                  const std::function<std::string(const ChainProblem&)>& joinedPath) {
  WriteProblemLines(
      disk, found.shown.size() + problems.size(),
      [&](std::size_t k) {
        if (k < found.shown.size()) {
          return found.shown[k];
        }
        const ChainProblem& problem = problems[k - found.shown.size()];
        return problem.textPath + ": " + TerminalText(ProblemMessage(problem, joinedPath(problem)));
      },
      "problems");
}

std::unique_ptr<FilesWriter> MakeWriter(const FilesOptions& options, const RangeLayout& ranges) {
  return options.json  ? MakeFilesJsonWriter(ranges)
         : options.csv ? MakeFilesCsvWriter(ranges)
                       : MakeFilesTextWriter(ranges);
}

}  // namespace

int RunFilesCommand(const FilesOptions& options) {
  // Its helpers wait for each other's listings and text: on a busy machine
  // it runs on one thread (CapWorkersToIdleCpus, busy-machine rows).
  CapWorkersToIdleCpus();
  const std::string& disk = options.source.volume;
  OpenedVolume volume;
  std::string openError;
  if (!OpenVolumeToWalk(options.source, &volume, &openError)) {
    return StopCommand(disk, RequestOf(options.source), options.json, openError);
  }
  if (volume.isExFat()) {
    return RunExFatFilesCommand(options, volume);
  }
  // The FAT is read on a thread of its own while the first directories are
  // listed (their chains followed through the FAT sectors themselves until
  // the entries are in), and the room of the output's text is touched
  // meanwhile; the chains of the entries are walked once it is in.
  fatview::Geometry layout = volume.view().geometry();
  ClusterArray<std::uint32_t> fat;
  ProgressBar bar;
  ReadTally tally(layout,
                  [&bar](std::uint64_t done, std::uint64_t total) { bar.Update(done, total); });
  RoundsText room;
  room.Warm();
  FatReader reader;
  const std::string shortfall =
      StartFatRead(reader, volume.view(), volume.source(), &layout, &fat, WorkerCount() > 1, tally);
  std::unordered_set<std::string> targets;
  std::vector<PathError> pathErrors;
  ResolveTargets(volume, options.paths, kDrive, &targets, &pathErrors);
  const bool filtered = !options.paths.empty();
  const std::unordered_set<std::string>* selecting = filtered ? &targets : nullptr;

  const std::unique_ptr<FilesWriter> writer =
      MakeWriter(options, RangeLayout::Of(layout, volume.location().offset));
  // Nothing is written unless the FAT can be read.
  FatCounts counts;
  std::string fatError;
  const auto fatIn = [&]() {
    if (!reader.Finish(&counts, &fatError)) {
      return false;
    }
    OutputText head;
    writer->Begin(disk, volume.location(), FileSystemName(layout, false), &head);
    StandardOutput().Write(head.view());
    return true;
  };
  OrderedFileWriter out(room, volume.codePage(), *writer, !options.json && !options.csv, fat);
  FilesListing listing(layout, fat, volume.codePage(), selecting, out, fatIn);
  const bool fatRead = WalkFiles(volume, listing, tally, options.deleted);
  bar.Finish();
  if (!fatRead) {
    return StopCommand(disk, RequestOf(options.source), options.json, disk + ": " + fatError);
  }
  // The helpers that read through the FAT are gone: it may grow now.
  if (fat.size() < 2) {
    fat.resize(2);
  }
  const std::vector<ChainProblem>& problems = listing.problems();
  const auto joinedPath = JoinedPaths(volume, layout, fat, selecting, problems);
  volume.view().UseFatEntries(nullptr);

  const std::optional<std::string> lost =
      filtered ? std::nullopt
               : LostClusters(std::uint64_t{layout.clusterCount} - counts.free - counts.bad,
                              listing.claimedInUse());
  const FoundErrors found =
      CollectErrors(pathErrors, targets, listing, volume.codePage(), shortfall, lost);
  WriteEnd(*writer, listing.anyShown(), found, problems, joinedPath);
  StandardOutput().Flush();  // before the lines on stderr
  ShowProblems(disk, found, problems, joinedPath);
  // A path not found and damage found both give 1.
  return found.errors.empty() && problems.empty() ? kExitOk : kExitDamage;
}

}  // namespace fatextents::tool
