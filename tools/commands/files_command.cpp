// `fatextents files`: every file and directory of a volume (or those at and
// under the paths given) with its runs, read in one walk and printed as it
// goes, in the order of the directories on disk.
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/commands.h"
#include "commands/files_runs.h"
#include "commands/open_and_load_volume.h"
#include "commands/runs_command.h"
#include "fatview/short_path.h"
#include "ondisk/short_name.h"
#include "output/escape.h"
#include "output/files_writer.h"
#include "output/output_stream.h"
#include "output/shown_path.h"
#include "output/utf8.h"
#include "walk/entry_names.h"

namespace fatextents::tool {

namespace {

constexpr char kDrive = 'C';

// The lines on stderr stop here; the JSON document holds every error.
constexpr std::size_t kErrorLines = 50;

// A node's paths in every form the output needs, and whether the node is at
// or under a path that was asked for.
struct NodePaths {
  std::string path;        // "/DCIM/Long name.jpg"
  std::string text;        // each name escaped for a terminal
  std::string shortOem;    // "C:\DCIM\LONGNA~1.JPG" in the volume's bytes
  std::string shortUtf8;   // shortOem decoded through the code page
  bool shortWhole = true;  // no byte of shortOem was lost in shortUtf8
  bool selected = false;
};

// Puts the paths of nodes together from their names, keeping those of the
// last directory whose entries came: a directory's entries are one after
// another in the model, so each directory's path is put together once,
// whatever the number of its entries and the depth of the tree.
class PathBuilder {
 public:
  // With no targets, every node is selected; otherwise the nodes whose
  // short path (in the volume's bytes) is a target or lies under one.
  PathBuilder(const VolumeModel& model, const fatview::CodePage& page,
              const std::unordered_set<std::string>* targets)
      : model_(model), page_(page), targets_(targets) {}

  // The paths of node; valid until the next call.
  const NodePaths& Of(std::size_t node) {
    const std::uint32_t parent = model_.nodes[node].parent;
    if (parent == kNoParent) {
      Top(node, &current_);
    } else {
      if (parent != directoryNode_) {
        Full(parent, &directory_);
        directoryNode_ = parent;
      }
      Child(directory_, node, &current_);
    }
    return current_;
  }

 private:
  bool IsTarget(const std::string& shortOem) const {
    return targets_ == nullptr || targets_->contains(shortOem);
  }

  void AddShortName(std::size_t node, NodePaths* paths) {
    const std::string_view stored = model_.ShortNameOf(node);
    if (stored.empty()) {
      return;
    }
    FormatShortName(reinterpret_cast<const std::uint8_t*>(stored.data()), &name_);
    paths->shortOem += name_;
    paths->shortWhole = AppendOemText(name_, page_, &paths->shortUtf8) && paths->shortWhole;
  }

  // A node the climb ends at: the FAT32 root ("/"), or an entry of the
  // FAT16 root, whose name is its path ("/NAME").
  void Top(std::size_t node, NodePaths* paths) {
    const std::string_view name = model_.NameOf(node);
    paths->path.assign(name);
    paths->text.assign(1, '/');
    paths->shortOem.assign(1, kDrive);
    paths->shortOem += ":\\";
    paths->shortUtf8 = paths->shortOem;
    paths->shortWhole = true;
    if (!model_.IsRoot(node)) {
      paths->text += TerminalName(name.substr(name.empty() ? 0 : 1));
      AddShortName(node, paths);
    }
    paths->selected = IsTarget(paths->shortOem);
  }

  void Child(const NodePaths& parent, std::size_t node, NodePaths* paths) {
    const std::string_view name = model_.NameOf(node);
    paths->path = parent.path;
    paths->text = parent.text;
    if (paths->path != "/") {
      paths->path += '/';
      paths->text += '/';
    }
    paths->path += name;
    paths->text += TerminalName(name);
    paths->shortOem = parent.shortOem;
    paths->shortUtf8 = parent.shortUtf8;
    paths->shortWhole = parent.shortWhole;
    if (paths->shortOem.back() != '\\') {
      paths->shortOem += '\\';
      paths->shortUtf8 += '\\';
    }
    AddShortName(node, paths);
    paths->selected = parent.selected || IsTarget(paths->shortOem);
  }

  // The paths of any node, climbing to the top.
  void Full(std::size_t node, NodePaths* paths) {
    line_.assign(1, node);
    for (std::size_t i = node; model_.nodes[i].parent < i;) {
      i = model_.nodes[i].parent;
      line_.push_back(i);
    }
    Top(line_.back(), paths);
    NodePaths parent;
    for (std::size_t k = line_.size() - 1; k-- > 0;) {
      parent = *paths;
      Child(parent, line_[k], paths);
    }
  }

  const VolumeModel& model_;
  const fatview::CodePage& page_;
  const std::unordered_set<std::string>* targets_;
  std::uint32_t directoryNode_ = kNoParent;
  NodePaths directory_;
  NodePaths current_;
  std::vector<std::size_t> line_;
  std::string name_;
};

// A chain that is not what its entry says, found on the way.
struct ChainProblem {
  std::size_t node = 0;
  RunsStop stop;
  std::uint64_t clustersNeeded = 0;  // for a file's size
  bool sizeDisagrees = false;
};

std::string ProblemMessage(const VolumeModel& model, const ChainProblem& problem) {
  const RunsStop& stop = problem.stop;
  const FileNode& node = model.nodes[problem.node];
  std::string text;
  switch (stop.end) {
    case RunsEnd::kEmpty:
      if (node.isDirectory && !model.IsRoot(problem.node)) {
        text = "a directory without a first cluster";
      }
      break;
    case RunsEnd::kEndMark:
      break;
    case RunsEnd::kFree:
      text = "the chain ends on a free entry at cluster " + std::to_string(stop.cluster);
      break;
    case RunsEnd::kBad:
      text = "the chain ends on a bad-cluster mark at cluster " + std::to_string(stop.cluster);
      break;
    case RunsEnd::kOutOfRange:
      text = stop.cluster == 0
                 ? "the first cluster " + std::to_string(stop.value) + " is no data cluster"
                 : "cluster " + std::to_string(stop.cluster) + " points to " +
                       std::to_string(stop.value) + ", which is no data cluster";
      break;
    case RunsEnd::kLoop:
      text = "the chain runs in a circle back to cluster " + std::to_string(stop.value) +
             ": runs listed up to there";
      break;
    case RunsEnd::kJoin:
      text = "the chain runs into the clusters of " + ValidUtf8(NodePath(model, stop.other)) +
             " at cluster " + std::to_string(stop.value) + ": runs listed up to there";
      break;
  }
  if (problem.sizeDisagrees) {
    if (!text.empty()) {
      text += "; ";
    }
    text += std::to_string(node.size) + " bytes need " + std::to_string(problem.clustersNeeded) +
            " clusters, the chain has " + std::to_string(stop.clusters);
  }
  return text;
}

// Resolves each path to its short form in the volume's bytes ("C:\DCIM\X.JPG",
// "C:\" for the root) into *targets; a path that cannot be resolved goes to
// *errors.
void ResolvePaths(OpenedVolume& volume, const std::vector<std::string>& paths,
                  std::unordered_set<std::string>* targets, std::vector<PathError>* errors) {
  for (const std::string& path : paths) {
    const std::string libraryPath = ToLibraryPath(path, kDrive);
    std::vector<char> shortPath(1024);
    std::uint32_t lastError = 0;
    std::uint32_t length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      length = fatview::ShortPathOnVolume(volume.source(), libraryPath.c_str(), shortPath.data(),
                                          static_cast<std::uint32_t>(shortPath.size()), &lastError,
                                          &volume.codePage());
      if (length < shortPath.size()) {
        break;
      }
      shortPath.resize(length);
    }
    if (length == 0 || length >= shortPath.size()) {
      errors->push_back({path, length == 0 ? NotFoundMessage(lastError) : "path too long"});
      continue;
    }
    std::string found(shortPath.data(), length);
    // "C:\DIR\" names the directory "C:\DIR"; "C:\" stays the root.
    while (found.size() > 3 && found.back() == '\\') {
      found.pop_back();
    }
    targets->insert(std::move(found));
  }
}

}  // namespace

int RunFilesCommand(const FilesOptions& options) {
  OpenedVolume volume;
  VolumeModel model;
  const std::string& disk = options.source.volume;
  if (!OpenAndLoadVolume(options.source, &volume, &model)) {
    return kExitUsage;
  }
  const fatview::Geometry& layout = model.layout;

  std::unordered_set<std::string> targets;
  std::vector<PathError> pathErrors;
  ResolvePaths(volume, options.paths, &targets, &pathErrors);
  const bool filtered = !options.paths.empty();
  // Targets met by some node: the rest lie in directories the walk could
  // not list.
  std::unordered_set<std::string> met;

  RangeLayout ranges;
  ranges.volumeOffset = volume.location().offset;
  ranges.dataOffset = layout.ClusterOffset(2);
  ranges.clusterBytes = layout.ClusterBytes();
  std::unique_ptr<FilesWriter> writer = options.json  ? MakeFilesJsonWriter(ranges)
                                        : options.csv ? MakeFilesCsvWriter(ranges)
                                                      : MakeFilesTextWriter(ranges);
  writer->Begin(disk, volume.location());

  PathBuilder paths(model, volume.codePage(), filtered ? &targets : nullptr);
  ChainRunner walker(model);
  std::vector<ClusterRun> runs;
  std::vector<ChainProblem> problems;
  std::string nameHex;
  std::string shortHex;
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const NodePaths& path = paths.Of(i);
    if (!path.selected) {
      continue;
    }
    if (filtered && targets.contains(path.shortOem)) {
      met.insert(path.shortOem);
    }
    const FileNode& node = model.nodes[i];
    const RunsStop stop = walker.Walk(i, &runs);
    ChainProblem problem{i, stop, 0, false};
    if (!node.isDirectory) {
      problem.clustersNeeded = ClustersForSize(node.size, layout.ClusterBytes());
      problem.sizeDisagrees = stop.end != RunsEnd::kLoop && stop.end != RunsEnd::kJoin &&
                              problem.clustersNeeded != stop.clusters;
    }
    const bool brokenDirectory =
        node.isDirectory && stop.end == RunsEnd::kEmpty && !model.IsRoot(i);
    if (problem.sizeDisagrees || brokenDirectory ||
        (stop.end != RunsEnd::kEndMark && stop.end != RunsEnd::kEmpty)) {
      problems.push_back(problem);
    }
    if (!StandardOutput().ok()) {
      continue;  // nobody reads on: the walk goes on for the exit status only
    }
    const std::string_view raw = model.RawNameOf(i);
    nameHex = raw.empty() ? std::string() : HexBytes(raw);
    shortHex = path.shortWhole ? std::string() : HexBytes(path.shortOem);
    FileRecord record;
    record.path = path.path;
    record.textPath = path.text;
    record.shortPath = path.shortUtf8;
    record.nameHex = nameHex;
    record.shortPathHex = shortHex;
    record.directory = node.isDirectory;
    record.size = node.size;
    record.firstCluster = runs.empty() ? 0 : node.firstCluster;
    record.runs = runs;
    writer->File(record);
  }

  // Every problem, in the order: paths, directories, chains; each as the
  // document holds it and as stderr shows it.
  std::vector<FilesError> errors;
  std::vector<std::string> shown;
  for (const PathError& e : pathErrors) {
    errors.push_back({e.message, ValidUtf8(e.path)});
    shown.push_back(TerminalText(e.path) + ": " + e.message);
  }
  for (const std::string& target : targets) {
    if (!met.contains(target)) {
      std::string decoded;
      AppendOemText(target, volume.codePage(), &decoded);
      errors.push_back({"not listed: a directory on its path could not be read in full", decoded});
      shown.push_back(TextShortPath(decoded) + ": " + errors.back().message);
    }
  }
  PathBuilder errorPaths(model, volume.codePage(), filtered ? &targets : nullptr);
  for (const WalkError& e : model.walkErrors) {
    const bool selected =
        e.node == kWholeVolume ||
        (e.node == kRootRegion ? !filtered || targets.contains(std::string(1, kDrive) + ":\\")
                               : errorPaths.Of(e.node).selected);
    if (!selected) {
      continue;
    }
    std::string path;
    if (e.node != kWholeVolume) {
      path = e.node == kRootRegion ? std::string("/") : ValidUtf8(NodePath(model, e.node));
    }
    errors.push_back({ValidUtf8(e.message), path});
    shown.push_back(TextWalkError(model, e));
  }
  for (const FilesError& e : errors) {
    writer->Error(e);
  }
  // The chains' problems are put into words one at a time.
  for (const ChainProblem& problem : problems) {
    writer->Error({ProblemMessage(model, problem), ValidUtf8(NodePath(model, problem.node))});
  }
  writer->End();
  StandardOutput().Flush();  // before the lines on stderr

  // As many lines as a person reads, then a count of the rest.
  const std::string shownDisk = TerminalText(disk);
  const std::size_t total = shown.size() + problems.size();
  for (std::size_t k = 0; k < total && k < kErrorLines; ++k) {
    std::cerr << "fatextents: " << shownDisk << ": ";
    if (k < shown.size()) {
      std::cerr << shown[k] << "\n";
    } else {
      const ChainProblem& problem = problems[k - shown.size()];
      std::cerr << TextPath(model, problem.node) << ": "
                << TerminalText(ProblemMessage(model, problem)) << "\n";
    }
  }
  if (total > kErrorLines) {
    std::cerr << "fatextents: " << shownDisk << ": " << total - kErrorLines << " more problems\n";
  }
  return errors.empty() && problems.empty() ? kExitOk : kExitSomeNotFound;
}

}  // namespace fatextents::tool
