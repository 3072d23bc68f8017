// `fatextents files` on an exFAT volume: the walk into the model, then each
// node's chain walked over the model's FAT by the runner `files` uses on
// FAT, and the records handed to the same writers.
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/chain_problem.h"
#include "analysis/chain_runner.h"
#include "analysis/clusters_for_size.h"
#include "commands/command_stop.h"
#include "commands/exfat_commands.h"
#include "commands/volume_options.h"
#include "model/file_record.h"
#include "output/file_system_name.h"
#include "output/files_writer.h"
#include "output/output_stream.h"
#include "output/problem_lines.h"
#include "output/progress.h"
#include "output/shown_path.h"
#include "text/escape.h"
#include "text/utf8.h"
#include "walk/exfat_model.h"
#include "walk/exfat_paths.h"
#include "walk/node_paths.h"

namespace fatextents::tool {

namespace {

constexpr char kDrive = 'C';
// Text is written once this much of it is waiting.
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;

std::unique_ptr<FilesWriter> MakeWriter(const FilesOptions& options, const RangeLayout& ranges) {
  return options.json  ? MakeFilesJsonWriter(ranges)
         : options.csv ? MakeFilesCsvWriter(ranges)
                       : MakeFilesTextWriter(ranges);
}

// A node's paths: as stored, for a terminal, and as a system gives it on a
// volume without 8.3 names ("C:\DCIM\x.jpg"), plain and for a terminal.
struct ExFatNodePaths {
  std::string path;
  std::string text;
  std::string drive;
  std::string textDrive;
};

// The paths of a node named name in the directory whose paths are dir,
// each assigned into the strings out held for the node before (no
// allocation once they are long enough), the name escaped for a terminal
// once for both forms.
void PathsIn(const ExFatNodePaths& dir, std::string_view name, ExFatNodePaths* out) {
  const bool top = dir.path.size() == 1;
  out->path.assign(dir.path);
  out->text.assign(dir.text);
  out->drive.assign(dir.drive);
  out->textDrive.assign(dir.textDrive);
  if (!top) {
    out->path += '/';
    out->text += '/';
    out->drive += '\\';
    out->textDrive += '\\';
  }
  out->path += name;
  out->drive += name;
  const std::size_t shownAt = out->text.size();
  AppendTerminalName(name, &out->text);
  out->textDrive.append(out->text, shownAt);
}

// Whether path is target or lies under it.
bool Under(std::string_view path, std::string_view target) {
  if (target == "/") {
    return true;
  }
  return path.starts_with(target) && (path.size() == target.size() || path[target.size()] == '/');
}

// The clusters the model's FAT has in use: neither free nor bad.
std::uint64_t ClustersInUseInFat(const VolumeModel& model) {
  std::uint64_t inUse = 0;
  const std::uint32_t max = model.layout.MaxCluster();
  for (std::uint32_t c = 2; c <= max; ++c) {
    const EntryKind kind = ClassifyEntry(model.layout, model.fat[c]);
    inUse += kind != EntryKind::kFree && kind != EntryKind::kBad ? 1 : 0;
  }
  return inUse;
}

}  // namespace

int RunExFatFilesCommand(const FilesOptions& options, OpenedVolume& volume) {
  const std::string& disk = options.source.volume;
  VolumeModel model;
  std::string reason;
  {
    ProgressBar bar;
    const bool loaded = LoadExFatModel(
        volume.exFat(), volume.source(), &model,
        [&](std::uint64_t done, std::uint64_t total) { bar.Update(done, total); }, &reason);
    bar.Finish();
    if (!loaded) {
      return StopCommand(disk, RequestOf(options.source), options.json, disk + ": " + reason);
    }
  }
  std::vector<std::string> targets;
  std::vector<FilesError> errors;
  std::vector<std::string> shown;  // the errors as stderr shows them
  for (const std::string& path : options.paths) {
    ExFatPathEntry found;
    std::string notFound;
    if (FindExFatPath(volume.exFat(), path, &found, &notFound)) {
      targets.push_back(found.path);
    } else {
      errors.push_back({notFound, ValidUtf8(path)});
      shown.push_back(TerminalText(path) + ": " + notFound);
    }
  }
  const bool filtered = !options.paths.empty();

  const std::unique_ptr<FilesWriter> writer =
      MakeWriter(options, RangeLayout::Of(model.layout, volume.location().offset));
  OutputText text;
  writer->Begin(disk, volume.location(), FileSystemName(model.layout, true), &text);

  // Every node's chain is walked, so that each cluster goes to the first
  // node in walk order as on FAT; those selected are written.
  ChainRunner runner(model.layout, model.fat);
  const ClustersForSize clustersFor(model.layout.ClusterBytes());
  std::vector<ChainProblem> problems;
  std::vector<ClusterRun> runs;
  // The paths of each directory met, for its entries, which follow it: a
  // path is put together once per entry, not climbed from the root.
  std::unordered_map<std::uint32_t, ExFatNodePaths> directories;
  const ExFatNodePaths rootPaths = {"/", "/", {kDrive, ':', '\\'}, {kDrive, ':', '\\'}};
  ExFatNodePaths paths;
  // The last parent's paths: a directory's entries follow one another, so
  // that one look-up serves them all. A directory's paths stay where the
  // map put them as it grows.
  std::uint32_t lastParent = kNoParent;
  const ExFatNodePaths* parentPaths = &rootPaths;
  std::uint64_t claimed = 0;
  bool anyShown = false;
  FileRecord record;
  for (std::size_t node = 0; node < model.nodes.size(); ++node) {
    const FileNode& n = model.nodes[node];
    runs.clear();
    const ChainStop stop = runner.Walk(n.firstCluster, &runs);
    claimed += ClustersInUse(stop);
    if (model.IsStructure(node)) {
      continue;
    }
    if (node == 0) {
      paths = rootPaths;
    } else {
      if (n.parent != lastParent) {
        const auto parent = directories.find(n.parent);
        parentPaths = parent != directories.end() ? &parent->second : &rootPaths;
        lastParent = n.parent;
      }
      PathsIn(*parentPaths, model.NameOf(node), &paths);
    }
    if (n.isDirectory) {
      directories[static_cast<std::uint32_t>(node)] = paths;
    }
    const std::string& path = paths.path;
    bool selected = !filtered;
    for (std::size_t k = 0; k < targets.size() && !selected; ++k) {
      selected = Under(path, targets[k]);
    }
    if (!selected) {
      continue;
    }
    const bool root = node == 0;
    std::optional<ChainProblem> problem =
        FindChainProblem(stop, n.isDirectory, root, n.Size(), clustersFor);
    if (problem.has_value()) {
      problem->path = path;
      problem->textPath = paths.text;
      problems.push_back(std::move(*problem));
    }
    // Each field a node's record sets, set afresh; the rest stay as a
    // fresh record has them (cleared once, not for every node).
    record.path = path;
    record.textPath = paths.text;
    record.rawName = model.RawNameOf(node);
    record.shortPath = paths.drive;
    record.textShortPath = paths.textDrive;
    record.directory = n.isDirectory;
    record.size = n.Size();
    record.firstCluster = n.firstCluster;
    record.runs = runs;
    // The root has no File entry, so no attributes and times, as FAT32's.
    record.stamps =
        root || node >= model.exFat->stamps.size() ? nullptr : &model.exFat->stamps[node];
    writer->File(record, !anyShown, &text);
    anyShown = true;
    if (text.size() >= kWriteBytes) {
      StandardOutput().Write(text.view());
      text.clear();
    }
  }

  for (const WalkError& e : model.walkErrors) {
    errors.push_back(
        {e.message, e.node < model.nodes.size() ? ValidUtf8(NodePath(model, e.node)) : ""});
    shown.push_back(TextWalkError(model, e));
  }
  const ExFatFacts& facts = *model.exFat;
  for (const std::string& p : facts.volumeProblems) {
    errors.push_back({p, std::string()});
    shown.push_back(p);
  }
  for (const ExFatFacts::EntryProblem& e : facts.entryProblems) {
    errors.push_back({e.message, ValidUtf8(NodePath(model, e.node))});
    shown.push_back(TextPath(model, e.node) + ": " + e.message);
  }
  if (facts.heldButFree != 0) {
    const std::string line = std::to_string(facts.heldButFree) +
                             (facts.heldButFree == 1 ? " cluster" : " clusters") +
                             " held by files but free in the allocation bitmap";
    errors.push_back({line, std::string()});
    shown.push_back(line);
  }
  if (!filtered) {
    const std::uint64_t inUse = ClustersInUseInFat(model);
    if (inUse > claimed) {
      const std::uint64_t lost = inUse - claimed;
      const std::string line = std::to_string(lost) +
                               (lost == 1 ? " lost cluster" : " lost clusters") +
                               ": allocated in the bitmap, reached from no entry";
      errors.push_back({line, std::string()});
      shown.push_back(line);
    }
  }

  writer->EndFiles(anyShown, &text);
  bool first = true;
  for (const FilesError& e : errors) {
    writer->Error(e, first, &text);
    first = false;
  }
  for (const ChainProblem& problem : problems) {
    writer->Error({ProblemMessage(problem, "an entry listed before"), problem.path}, first, &text);
    first = false;
  }
  writer->End(!first, &text);
  StandardOutput().Write(text.view());
  StandardOutput().Flush();  // before the lines on stderr
  WriteProblemLines(
      disk, shown.size() + problems.size(),
      [&](std::size_t k) {
        if (k < shown.size()) {
          return shown[k];
        }
        const ChainProblem& problem = problems[k - shown.size()];
        return problem.textPath + ": " +
               TerminalText(ProblemMessage(problem, "an entry listed before"));
      },
      "problems");
  return errors.empty() && problems.empty() ? kExitOk : kExitDamage;
}

}  // namespace fatextents::tool
