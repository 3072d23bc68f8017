// `fatextents files`: every file and directory of a volume (or those at and
// under the paths given) with its runs, read in one walk and printed as it
// goes, in the order of the directories on disk.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/command_stop.h"
#include "commands/commands.h"
#include "commands/files_runs.h"
#include "commands/node_paths.h"
#include "commands/open_and_load_volume.h"
#include "commands/runs_command.h"
#include "commands/volume_options.h"
#include "fatview/short_path.h"
#include "model/cluster_array.h"
#include "output/escape.h"
#include "output/files_writer.h"
#include "output/output_stream.h"
#include "output/shown_path.h"
#include "output/utf8.h"
#include "parallel/worker_pool.h"
#include "parallel/workers.h"
#include "walk/entry_names.h"
#include "walk/fat_counts.h"

namespace fatextents::tool {

namespace {

constexpr char kDrive = 'C';

// The lines on stderr stop here; the JSON document holds every error.
constexpr std::size_t kErrorLines = 50;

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

// Nodes whose output one worker puts together at a time, and how many such
// pieces make a wave: the runs of a wave are walked first, in node order,
// then its pieces are put into words on the workers and written in order.
constexpr std::size_t kPieceNodes = 512;
constexpr std::size_t kPiecesPerWave = 16;

// A piece of the output: its nodes' runs, then its text.
struct Piece {
  std::size_t from = 0;
  std::size_t to = 0;
  std::vector<ClusterRun> runs;
  std::vector<std::size_t> runsEnd;  // per node: where its runs end in runs
  std::size_t firstShown = 0;        // the first node of the whole output, when in the piece
  OutputText text;
};

int RunFilesCommand(const FilesOptions& options) {
  OpenedVolume volume;
  VolumeModel model;
  const std::string& disk = options.source.volume;
  std::string openError;
  if (!OpenAndLoadVolume(options.source, &volume, &model, &openError, true)) {
    return StopCommand(disk, RequestOf(options.source), options.json, openError);
  }
  const fatview::Geometry& layout = model.layout;
  const fatview::CodePage& page = volume.codePage();
  const std::size_t nodeCount = model.nodes.size();

  std::unordered_set<std::string> targets;
  std::vector<PathError> pathErrors;
  ResolvePaths(volume, options.paths, &targets, &pathErrors);
  const bool filtered = !options.paths.empty();
  // With paths, the nodes at and under them, and the targets some node
  // stands for: the rest lie in directories the walk could not list.
  std::vector<bool> selected;
  std::unordered_set<std::string> met;
  if (filtered) {
    selected.resize(nodeCount);
    PathBuilder paths(model, page, kDrive, &targets, PathForms::kShortOnly);
    for (std::size_t i = 0; i < nodeCount; ++i) {
      const NodePaths& path = paths.Of(i);
      selected[i] = path.selected;
      if (path.selected && targets.contains(path.shortOem)) {
        met.insert(path.shortOem);
      }
    }
  }
  const auto isSelected = [&](std::size_t i) { return !filtered || selected[i]; };

  const RangeLayout ranges = RangeLayout::Of(layout, volume.location().offset);
  const bool text = !options.json && !options.csv;
  const std::unique_ptr<FilesWriter> writer = options.json  ? MakeFilesJsonWriter(ranges)
                                              : options.csv ? MakeFilesCsvWriter(ranges)
                                                            : MakeFilesTextWriter(ranges);
  OutputText head;
  writer->Begin(disk, volume.location(), &head);
  StandardOutput().Write(head.view());

  // Puts the records of a piece into its text.
  const auto putTogether = [&](Piece& piece) {
    piece.text.clear();
    PathBuilder paths(model, page, kDrive, nullptr, text ? PathForms::kText : PathForms::kPlain);
    std::string nameHex;
    std::string shortHex;
    std::size_t runsFrom = 0;
    for (std::size_t i = piece.from; i < piece.to; ++i) {
      const std::size_t runsTo = piece.runsEnd[i - piece.from];
      const std::span<const ClusterRun> runs(piece.runs.data() + runsFrom, runsTo - runsFrom);
      runsFrom = runsTo;
      if (!isSelected(i)) {
        continue;
      }
      const NodePaths& path = paths.Of(i);
      const FileNode& node = model.nodes[i];
      const std::string_view raw = model.RawNameOf(i);
      nameHex = raw.empty() ? std::string() : HexBytes(raw);
      shortHex = path.shortWhole ? std::string() : HexBytes(path.shortOem);
      FileRecord record;
      record.path = path.path;
      record.textPath = path.text;
      record.shortPath = path.shortUtf8;
      record.textShortPath = path.shortText;
      record.nameHex = nameHex;
      record.shortPathHex = shortHex;
      record.directory = node.isDirectory;
      record.size = node.size;
      record.firstCluster = node.firstCluster;
      record.runs = runs;
      writer->File(record, i == piece.firstShown, &piece.text);
    }
  };

  // Walks the runs of the next wave's nodes into wave, in node order as the
  // claims need; the count of pieces filled.
  ChainRunner walker(model);
  std::vector<ChainProblem> problems;
  bool anyJoin = false;
  bool anyShown = false;
  // The clusters the walks took whose entries are in use: every cluster of
  // a chain but the last of one that ends on a free entry or the bad mark.
  std::uint64_t claimedInUse = 0;
  std::size_t waveFrom = 0;
  const auto walkWave = [&](std::vector<Piece>& wave) {
    std::size_t used = 0;
    for (; used < wave.size() && waveFrom < nodeCount; ++used) {
      Piece& piece = wave[used];
      piece.from = waveFrom;
      piece.to = std::min(nodeCount, waveFrom + kPieceNodes);
      piece.firstShown = nodeCount;
      waveFrom = piece.to;
      piece.runs.clear();
      piece.runsEnd.clear();
      for (std::size_t i = piece.from; i < piece.to; ++i) {
        if (isSelected(i)) {
          if (!anyShown) {
            piece.firstShown = i;
            anyShown = true;
          }
          const FileNode& node = model.nodes[i];
          const RunsStop stop = walker.Walk(i, &piece.runs);
          claimedInUse += stop.clusters;
          if (stop.clusters != 0 && (stop.end == RunsEnd::kFree || stop.end == RunsEnd::kBad)) {
            --claimedInUse;
          }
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
            anyJoin = anyJoin || stop.end == RunsEnd::kJoin;
          }
        }
        piece.runsEnd.push_back(piece.runs.size());
      }
    }
    return used;
  };

  // A wave is put into words on the workers while the next one is walked
  // here, then written; the output of a wave costs its own memory, two
  // waves' at most.
  // Putting text together is work for the CPU alone, with no read or
  // shared memory to wait for: it takes up to eight threads.
  const unsigned workers = WorkerCount(8);
  // The text of both waves' pieces in one block of huge pages where the
  // system has them: grown piece by piece, the text of the first waves
  // would fault its pages in one at a time on every worker at once.
  constexpr std::size_t kPieceTextBytes = std::size_t{256} << 10;
  std::vector<char, ZeroPageAllocator<char>> pieceText;
  pieceText.resize(2 * kPiecesPerWave * kPieceTextBytes);
  std::vector<Piece> ready(kPiecesPerWave);
  std::vector<Piece> walked(ready.size());
  for (std::size_t k = 0; k < kPiecesPerWave; ++k) {
    ready[k].text.UseBuffer(pieceText.data() + (2 * k) * kPieceTextBytes, kPieceTextBytes);
    walked[k].text.UseBuffer(pieceText.data() + (2 * k + 1) * kPieceTextBytes, kPieceTextBytes);
  }
  // The same threads for every wave; on one CPU, none: each wave's text is
  // then put together here before the next is walked.
  WorkerPool words(workers > 1 ? workers : 0);
  for (std::size_t used = walkWave(ready); used > 0;) {
    const bool reading = StandardOutput().ok();
    if (reading) {
      // Nobody reads on otherwise: the walk goes on for the exit status only.
      words.Post(used, [&](std::size_t k) { putTogether(ready[k]); });
    }
    const std::size_t walkedUsed = walkWave(walked);
    words.Wait();
    if (reading) {
      for (std::size_t k = 0; k < used; ++k) {
        StandardOutput().Write(ready[k].text.view());
      }
    }
    ready.swap(walked);
    used = walkedUsed;
  }
  ready.clear();
  walked.clear();
  if (anyJoin) {
    // Which node each joining chain runs into: the same walk again, keeping
    // the owner of every cluster.
    ChainRunner owners(model, true);
    std::vector<ClusterRun> scratch;
    std::size_t next = 0;
    for (std::size_t i = 0; i < nodeCount && next < problems.size(); ++i) {
      if (!isSelected(i)) {
        continue;
      }
      scratch.clear();
      const RunsStop stop = owners.Walk(i, &scratch);
      if (problems[next].node == i) {
        problems[next].stop.other = stop.other;
        ++next;
      }
    }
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
      AppendOemText(target, page, &decoded);
      errors.push_back({"not listed: a directory on its path could not be read in full", decoded});
      shown.push_back(TextShortPath(decoded) + ": " + errors.back().message);
    }
  }
  for (const WalkError& e : model.walkErrors) {
    const bool shownHere =
        e.node == kWholeVolume ||
        (e.node == kRootRegion ? !filtered || targets.contains(std::string(1, kDrive) + ":\\")
                               : isSelected(e.node));
    if (!shownHere) {
      continue;
    }
    std::string path;
    if (e.node != kWholeVolume) {
      path = e.node == kRootRegion ? std::string("/") : ValidUtf8(NodePath(model, e.node));
    }
    errors.push_back({ValidUtf8(e.message), path});
    shown.push_back(TextWalkError(model, e));
  }
  // Lost clusters: in use in the FAT, reached from no entry. Only a walk of
  // every entry can tell them.
  if (!filtered) {
    const FatCounts counts = model.fatCounts ? *model.fatCounts : CountFat(model);
    const std::uint64_t used = std::uint64_t{layout.clusterCount} - counts.free - counts.bad;
    if (used > claimedInUse) {
      const std::uint64_t lost = used - claimedInUse;
      errors.push_back({std::to_string(lost) + (lost == 1 ? " lost cluster" : " lost clusters") +
                            ": in use in the FAT, reached from no entry",
                        std::string()});
      shown.push_back(errors.back().message);
    }
  }
  OutputText tail;
  writer->EndFiles(anyShown, &tail);
  bool firstError = true;
  for (const FilesError& e : errors) {
    writer->Error(e, firstError, &tail);
    firstError = false;
  }
  // The chains' problems are put into words one at a time.
  for (const ChainProblem& problem : problems) {
    writer->Error({ProblemMessage(model, problem), ValidUtf8(NodePath(model, problem.node))},
                  firstError, &tail);
    firstError = false;
    if (tail.size() >= kPieceNodes * 64) {
      StandardOutput().Write(tail.view());
      tail.clear();
    }
  }
  writer->End(!firstError, &tail);
  StandardOutput().Write(tail.view());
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
  // A path not found and damage found both give 1.
  return errors.empty() && problems.empty() ? kExitOk : kExitDamage;
}

}  // namespace fatextents::tool
