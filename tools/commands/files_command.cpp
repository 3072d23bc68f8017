// `fatextents files`: every file and directory of a volume (or those at and
// under the paths given) with its runs, read in one walk and printed as it
// goes, in the order of the directories on disk. What it holds is the FAT,
// the directories on the way down and a few thousand entries on their way
// out, whatever the number of files.
#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/clusters_for_size.h"
#include "commands/command_stop.h"
#include "commands/commands.h"
#include "commands/files_runs.h"
#include "commands/open_and_load_volume.h"
#include "commands/path_walk.h"
#include "commands/volume_options.h"
#include "model/cluster_array.h"
#include "model/file_runs.h"
#include "output/escape.h"
#include "output/files_writer.h"
#include "output/output_stream.h"
#include "output/progress.h"
#include "output/shown_path.h"
#include "output/utf8.h"
#include "parallel/worker_pool.h"
#include "parallel/workers.h"
#include "walk/directory_walk.h"
#include "walk/fat_reader.h"
#include "walk/path_resolution.h"
#include "walk/read_tally.h"

namespace fatextents::tool {

namespace {

constexpr char kDrive = 'C';

// The lines on stderr stop here; the JSON document holds every error.
constexpr std::size_t kErrorLines = 50;

// A chain that is not what its entry says, found on the way, with the
// entry's paths: the entry itself is long gone when the errors are written.
struct ChainProblem {
  RunsStop stop;
  std::uint64_t clustersNeeded = 0;  // for a file's size
  bool sizeDisagrees = false;
  bool directory = false;
  bool root = false;
  std::uint32_t size = 0;
  std::string path;      // UTF-8
  std::string textPath;  // escaped for a terminal
};

// The message of a problem; joinedPath is the path of the entry whose
// clusters a joining chain runs into.
std::string ProblemMessage(const ChainProblem& problem, const std::string& joinedPath) {
  const RunsStop& stop = problem.stop;
  std::string text;
  switch (stop.end) {
    case RunsEnd::kEmpty:
      if (problem.directory && !problem.root) {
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
      text = "the chain runs into the clusters of " + joinedPath + " at cluster " +
             std::to_string(stop.value) + ": runs listed up to there";
      break;
  }
  if (problem.sizeDisagrees) {
    if (!text.empty()) {
      text += "; ";
    }
    text += std::to_string(problem.size) + " bytes need " + std::to_string(problem.clustersNeeded) +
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
    std::string found;
    std::string notFound;
    if (!ResolveShortPath(volume, path, kDrive, &found, &notFound)) {
      errors->push_back({path, std::move(notFound)});
      continue;
    }
    // "C:\DIR\" names the directory "C:\DIR"; "C:\" stays the root.
    while (found.size() > 3 && found.back() == '\\') {
      found.pop_back();
    }
    targets->insert(std::move(found));
  }
}

// A walk error as the document holds it and as stderr shows it.
struct ShownError {
  FilesError error;
  std::string line;
};

// Entries whose output one worker puts together at a time, and how many
// such pieces make a wave: the runs of a wave are walked first, in the
// walk's order, then its pieces are put into words on the workers while the
// next wave is walked, and written in order.
constexpr std::size_t kPieceEntries = 512;
constexpr std::size_t kPiecesPerWave = 16;

// One entry of a piece, its names kept in the piece's own string.
struct PieceEntry {
  std::uint32_t under = 0;  // in Piece::unders
  std::uint32_t nameOffset = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t rawLength = 0;    // after the name: its bytes as stored, when it lost some
  std::uint32_t shortOffset = 0;  // DIR_Name, 11 bytes, unless root
  std::size_t runsEnd = 0;        // where its runs end in Piece::runs
  std::uint32_t size = 0;
  std::uint32_t firstCluster = 0;
  bool directory = false;
  bool root = false;
  bool first = false;  // the first entry of the whole output
};

// A piece of the output: its entries and their runs, then its text.
struct Piece {
  std::vector<std::shared_ptr<const NodePaths>> unders;  // of the entries' directories
  std::string names;
  std::vector<PieceEntry> entries;
  std::vector<ClusterRun> runs;
  OutputText text;

  void Clear() {
    unders.clear();
    names.clear();
    entries.clear();
    runs.clear();
  }
};

// The pieces of both waves, their text in one block of huge pages where the
// system has them. Fresh pages cost far more than the bytes written into them
// (the kernel zeroes each at its first write, and a virtual machine's host
// may back it only then): the block is touched on a thread of its own while
// the FAT is read, rather than in the first waves on every worker at once.
class Waves {
 public:
  Waves() : text_(2 * kPiecesPerWave * kTextBytes) {}
  ~Waves() { stop_.store(true, std::memory_order_relaxed); }
  Waves(const Waves&) = delete;
  Waves& operator=(const Waves&) = delete;

  // Touches the block on a thread of its own, where there are CPUs to spare,
  // until the text is wanted: a small volume's listing does not wait for
  // pages it never writes, and what is left is touched as it is written.
  void Warm() {
    if (WorkerCount() > 1) {
      warming_.Start([this] {
        for (std::size_t at = 0; at < text_.size() && !stop_.load(std::memory_order_relaxed);
             at += 4096) {
          text_[at] = 0;
        }
      });
    }
  }

  // Both waves' pieces, whose text is not written before TextReady.
  std::vector<Piece>& Filling() { return filling_; }
  std::vector<Piece>& Out() { return out_; }

  // Stops the touching, and gives each piece its room; the
  // text the pieces hold is dropped. Once, before the first text.
  void TextReady() {
    if (ready_) {
      return;
    }
    stop_.store(true, std::memory_order_relaxed);
    warming_.Wait();
    for (std::size_t k = 0; k < kPiecesPerWave; ++k) {
      filling_[k].text.UseBuffer(text_.data() + (2 * k) * kTextBytes, kTextBytes);
      out_[k].text.UseBuffer(text_.data() + (2 * k + 1) * kTextBytes, kTextBytes);
    }
    ready_ = true;
  }

 private:
  static constexpr std::size_t kTextBytes = std::size_t{256} << 10;  // a piece's

  std::vector<char, ZeroPageAllocator<char>> text_;
  std::vector<Piece> filling_ = std::vector<Piece>(kPiecesPerWave);
  std::vector<Piece> out_ = std::vector<Piece>(kPiecesPerWave);
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  BackgroundTask warming_;  // last: waited for before the block goes
};

// The listing itself: each selected entry recorded as the walk comes to it,
// and a wave at a time its chain walked (in the walk's order, here) and its
// record handed to the workers. The chains are walked once the FAT is in:
// fatIn() waits for the read and says whether it is whole, before the first
// wave; the first wave is listed while the FAT is read.
class FilesListing final : public PathWalk {
 public:
  FilesListing(const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat,
               const fatview::CodePage& page, const std::unordered_set<std::string>* targets,
               const FilesWriter& writer, bool text, Waves& waves, std::function<bool()> fatIn)
      : PathWalk(layout, page, kDrive, targets),
        layout_(layout),
        runner_(layout, fat),
        clustersFor_(layout.ClusterBytes()),
        writer_(writer),
        forms_(text ? PathForms::kText : PathForms::kPlain),
        problemJoiner_(page, PathForms::kAll),
        fatIn_(std::move(fatIn)),
        waves_(waves),
        filling_(waves.Filling()),
        out_(waves.Out()),
        words_(WorkerCount(8) > 1 ? WorkerCount(8) : 0) {}

  // After the walk: the last pieces put into words and written. False when
  // the FAT could not be read, and nothing was.
  bool Finish() {
    if (!FatIn()) {
      return false;
    }
    Dispatch();
    Dispatch();
    return true;
  }

  bool anyShown() const { return anyShown_; }
  std::uint64_t claimedInUse() const { return claimedInUse_; }
  std::vector<ChainProblem>& problems() { return problems_; }
  const std::vector<ShownError>& walkErrors() const { return walkErrors_; }

 protected:
  void Node(const WalkedEntry& entry, const std::shared_ptr<const NodePaths>& under,
            bool selected) override {
    if (!selected) {
      return;
    }
    if (fatFailed_) {
      return;  // nothing is written
    }
    Piece& piece = filling_[used_];
    if (piece.unders.empty() || piece.unders.back() != under) {
      piece.unders.push_back(under);
    }
    PieceEntry& put = piece.entries.emplace_back();
    put.under = static_cast<std::uint32_t>(piece.unders.size() - 1);
    put.nameOffset = static_cast<std::uint32_t>(piece.names.size());
    put.nameLength = static_cast<std::uint32_t>(entry.name.size());
    piece.names += entry.name;
    put.rawLength = static_cast<std::uint32_t>(entry.raw.size());
    piece.names += entry.raw;
    put.shortOffset = static_cast<std::uint32_t>(piece.names.size());
    piece.names += entry.shortName;
    put.size = entry.size;
    put.firstCluster = entry.firstCluster;
    put.directory = entry.directory;
    put.root = entry.root;
    put.first = !anyShown_;
    anyShown_ = true;
    if (piece.entries.size() == kPieceEntries && ++used_ == kPiecesPerWave) {
      Dispatch();
    }
  }

  void Problem(const NodePaths& paths, const std::string& message) override {
    if (!paths.selected) {
      return;
    }
    ShownError shown;
    shown.line = paths.text + ": " + TerminalText(message);
    shown.error = FilesError{ValidUtf8(message), ValidUtf8(paths.path)};
    walkErrors_.push_back(std::move(shown));
  }

 private:
  // Puts the records of a piece into its text.
  void PutTogether(Piece& piece, PathJoiner& joiner, NodePaths& paths) const {
    piece.text.clear();
    std::string nameHex;
    std::string shortHex;
    std::size_t runsFrom = 0;
    for (const PieceEntry& e : piece.entries) {
      const std::span<const ClusterRun> runs(piece.runs.data() + runsFrom, e.runsEnd - runsFrom);
      runsFrom = e.runsEnd;
      const NodePaths& under = *piece.unders[e.under];
      const std::string_view names(piece.names);
      const NodePaths* shown = &under;
      if (!e.root) {
        joiner.Entry(under, names.substr(e.nameOffset, e.nameLength),
                     names.substr(e.shortOffset, kDirNameBytes), &paths);
        shown = &paths;
      }
      const std::string_view raw = names.substr(e.nameOffset + e.nameLength, e.rawLength);
      nameHex = raw.empty() ? std::string() : HexBytes(raw);
      shortHex = shown->shortWhole ? std::string() : HexBytes(shown->shortOem);
      FileRecord record;
      record.path = shown->path;
      record.textPath = shown->text;
      record.shortPath = shown->shortUtf8;
      record.textShortPath = shown->shortText;
      record.nameHex = nameHex;
      record.shortPathHex = shortHex;
      record.directory = e.directory;
      record.size = e.size;
      record.firstCluster = e.firstCluster;
      record.runs = runs;
      writer_.File(record, e.first, &piece.text);
    }
  }

  // Whether the FAT is in whole, waiting for it the first time.
  bool FatIn() {
    if (!fatAsked_) {
      fatAsked_ = true;
      fatFailed_ = !fatIn_();
    }
    return !fatFailed_;
  }

  // Walks the chains of a piece's entries into its runs, in order, and
  // notes what is wrong with them.
  void WalkChains(Piece& piece) {
    const std::string_view names(piece.names);
    for (PieceEntry& e : piece.entries) {
      const RunsStop stop = runner_.Walk(e.firstCluster, &piece.runs);
      e.runsEnd = piece.runs.size();
      claimedInUse_ += stop.clusters;
      if (stop.clusters != 0 && (stop.end == RunsEnd::kFree || stop.end == RunsEnd::kBad)) {
        --claimedInUse_;
      }
      ChainProblem problem;
      problem.stop = stop;
      if (!e.directory) {
        problem.clustersNeeded = clustersFor_(e.size);
        problem.sizeDisagrees = stop.end != RunsEnd::kLoop && stop.end != RunsEnd::kJoin &&
                                problem.clustersNeeded != stop.clusters;
      }
      const bool brokenDirectory = e.directory && stop.end == RunsEnd::kEmpty && !e.root;
      if (problem.sizeDisagrees || brokenDirectory ||
          (stop.end != RunsEnd::kEndMark && stop.end != RunsEnd::kEmpty)) {
        problem.directory = e.directory;
        problem.root = e.root;
        problem.size = e.size;
        const NodePaths& under = *piece.unders[e.under];
        if (e.root) {
          problem.path = under.path;
          problem.textPath = under.text;
        } else {
          problemJoiner_.Entry(under, names.substr(e.nameOffset, e.nameLength),
                               names.substr(e.shortOffset, kDirNameBytes), &problemPaths_);
          problem.path = ValidUtf8(problemPaths_.path);
          problem.textPath = problemPaths_.text;
        }
        problems_.push_back(std::move(problem));
      }
    }
  }

  // Walks the chains of the wave filled, writes the one the workers put
  // into words, and hands them the one filled.
  void Dispatch() {
    const std::size_t filled = used_ + (used_ < kPiecesPerWave && !filling_[used_].entries.empty());
    if (filled > 0 && FatIn()) {
      // While the workers are still at the wave before.
      for (std::size_t k = 0; k < filled; ++k) {
        WalkChains(filling_[k]);
      }
    }
    words_.Wait();
    for (std::size_t k = 0; k < outUsed_; ++k) {
      StandardOutput().Write(out_[k].text.view());
    }
    filling_.swap(out_);
    outUsed_ = 0;
    used_ = 0;
    for (Piece& piece : filling_) {
      piece.Clear();
    }
    if (filled > 0 && !fatFailed_ && StandardOutput().ok()) {
      // Nobody reads on otherwise: the walk goes on for the exit status only.
      outUsed_ = filled;
      waves_.TextReady();
      words_.Post(filled, [this](std::size_t k) {
        PathJoiner joiner(page(), forms_);
        NodePaths paths;
        PutTogether(out_[k], joiner, paths);
      });
    }
  }

  const fatview::Geometry& layout_;
  ChainRunner runner_;
  ClustersForSize clustersFor_;
  const FilesWriter& writer_;
  PathForms forms_;
  PathJoiner problemJoiner_;
  NodePaths problemPaths_;
  std::function<bool()> fatIn_;
  bool fatAsked_ = false;
  bool fatFailed_ = false;
  Waves& waves_;
  std::vector<Piece>& filling_;
  std::vector<Piece>& out_;
  std::size_t used_ = 0;     // pieces of filling_ full
  std::size_t outUsed_ = 0;  // pieces of out_ being put into words
  bool anyShown_ = false;
  // The clusters the walks took whose entries are in use: every cluster of
  // a chain but the last of one that ends on a free entry or the bad mark.
  std::uint64_t claimedInUse_ = 0;
  std::vector<ChainProblem> problems_;
  std::vector<ShownError> walkErrors_;
  // Putting text together is work for the CPU alone, with no read or
  // shared memory to wait for: it takes up to eight threads; on one CPU,
  // none, and each wave's text is put together on this thread.
  WorkerPool words_;
};

// The same walk again, for the entries whose clusters a joining chain runs
// into: the first entry walked through each such cluster, by its path.
class JoinedEntries final : public PathWalk {
 public:
  JoinedEntries(const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat,
                const fatview::CodePage& page, const std::unordered_set<std::string>* targets,
                std::vector<std::uint32_t> clusters)
      : PathWalk(layout, page, kDrive, targets),
        runner_(layout, fat),
        clusters_(std::move(clusters)),
        joiner_(page, PathForms::kPlain) {
    std::sort(clusters_.begin(), clusters_.end());
    clusters_.erase(std::unique(clusters_.begin(), clusters_.end()), clusters_.end());
  }

  // The path of the entry that holds cluster, as the first walk gave it.
  const std::string& PathOf(std::uint32_t cluster) const {
    static const std::string kNone;
    const auto found = paths_.find(cluster);
    return found == paths_.end() ? kNone : found->second;
  }

 protected:
  void Node(const WalkedEntry& entry, const std::shared_ptr<const NodePaths>& under,
            bool selected) override {
    if (!selected) {
      return;
    }
    runs_.clear();
    runner_.Walk(entry.firstCluster, &runs_);
    std::string path;  // the entry's, put together at its first such cluster
    for (const ClusterRun& run : runs_) {
      // The runs of a walk hold the clusters given to it, and no other.
      for (auto at = std::lower_bound(clusters_.begin(), clusters_.end(), run.start);
           at != clusters_.end() && *at - run.start < run.count; ++at) {
        if (path.empty()) {
          if (entry.root) {
            path = under->path;
          } else {
            joiner_.Entry(*under, entry.name, entry.shortName, &scratch_);
            path = ValidUtf8(scratch_.path);
          }
        }
        paths_[*at] = path;
      }
    }
  }

 private:
  ChainRunner runner_;
  std::vector<std::uint32_t> clusters_;
  PathJoiner joiner_;
  NodePaths scratch_;
  std::vector<ClusterRun> runs_;
  std::unordered_map<std::uint32_t, std::string> paths_;
};

}  // namespace

int RunFilesCommand(const FilesOptions& options) {
  OpenedVolume volume;
  const std::string& disk = options.source.volume;
  std::string openError;
  if (!OpenVolumeToWalk(options.source, &volume, &openError)) {
    return StopCommand(disk, RequestOf(options.source), options.json, openError);
  }
  // The FAT is read on a thread of its own while the first directories are
  // listed (their chains followed through the FAT sectors themselves until
  // the entries are in); the chains of the entries are walked once it is in.
  fatview::Geometry layout = volume.view().geometry();
  ClusterArray<std::uint32_t> fat;
  FatCounts counts;
  ProgressBar bar;
  ReadTally tally(layout,
                  [&bar](std::uint64_t done, std::uint64_t total) { bar.Update(done, total); });
  // The room of the output's waves is touched meanwhile.
  Waves waves;
  waves.Warm();
  FatReader reader;
  reader.Start(
      volume.source(), layout, &fat, WorkerCount() > 1,
      [&tally](std::uint64_t bytesRead, std::uint64_t bytes) { tally.FatRead(bytesRead, bytes); });
  tally.FatSize(reader.Bytes());
  const std::string shortfall = CutToFat(fat.size(), &layout);
  const fatview::CodePage& page = volume.codePage();

  std::unordered_set<std::string> targets;
  std::vector<PathError> pathErrors;
  ResolvePaths(volume, options.paths, &targets, &pathErrors);
  const bool filtered = !options.paths.empty();
  const std::unordered_set<std::string>* selecting = filtered ? &targets : nullptr;

  const RangeLayout ranges = RangeLayout::Of(layout, volume.location().offset);
  const bool text = !options.json && !options.csv;
  const std::unique_ptr<FilesWriter> writer = options.json  ? MakeFilesJsonWriter(ranges)
                                              : options.csv ? MakeFilesCsvWriter(ranges)
                                                            : MakeFilesTextWriter(ranges);
  // Nothing is written unless the FAT can be read.
  std::string fatError;
  const auto fatIn = [&]() {
    if (!reader.Finish(&counts, &fatError)) {
      return false;
    }
    OutputText head;
    writer->Begin(disk, volume.location(), &head);
    StandardOutput().Write(head.view());
    return true;
  };

  volume.view().UseFatEntries(&reader);
  FilesListing listing(layout, fat, page, selecting, *writer, text, waves, fatIn);
  bool fatRead = false;
  {
    DirectoryLister lister;
    lister.Prepare(volume.view(), page);
    // The next directories are listed ahead on a few threads while this one
    // records the entries listed and walks their chains; a window of them at
    // a time.
    const unsigned helpers = WorkerCount() - 1;
    std::unique_ptr<ListingsAhead> ahead;
    if (helpers > 0) {
      ahead = std::make_unique<ListingsAhead>(volume.view(), page, helpers, 8 * helpers);
    }
    WalkDirectories(
        volume.view(), lister, listing,
        [&tally](std::uint64_t bytesListed, std::uint64_t directoriesLeft) {
          tally.Listed(bytesListed, directoriesLeft);
        },
        ahead.get());
    fatRead = listing.Finish();
  }
  if (!fatRead) {
    bar.Finish();
    return StopCommand(disk, RequestOf(options.source), options.json, disk + ": " + fatError);
  }
  // The helpers that read through the FAT are gone: it may grow now.
  if (fat.size() < 2) {
    fat.resize(2);
  }
  bar.Finish();
  std::vector<ChainProblem>& problems = listing.problems();
  std::unique_ptr<JoinedEntries> joined;
  if (std::any_of(problems.begin(), problems.end(),
                  [](const ChainProblem& p) { return p.stop.end == RunsEnd::kJoin; })) {
    // Which entry each joining chain runs into: the same walk again.
    std::vector<std::uint32_t> clusters;
    for (const ChainProblem& problem : problems) {
      if (problem.stop.end == RunsEnd::kJoin) {
        clusters.push_back(problem.stop.value);
      }
    }
    joined = std::make_unique<JoinedEntries>(layout, fat, page, selecting, std::move(clusters));
    DirectoryLister lister;
    lister.Prepare(volume.view(), page);
    WalkDirectories(volume.view(), lister, *joined);
  }
  volume.view().UseFatEntries(nullptr);
  const auto joinedPath = [&](const ChainProblem& problem) {
    return problem.stop.end == RunsEnd::kJoin ? joined->PathOf(problem.stop.value) : std::string();
  };

  // Every problem, in the order: paths, directories, chains; each as the
  // document holds it and as stderr shows it.
  std::vector<FilesError> errors;
  std::vector<std::string> shown;
  for (const PathError& e : pathErrors) {
    errors.push_back({e.message, ValidUtf8(e.path)});
    shown.push_back(TerminalText(e.path) + ": " + e.message);
  }
  for (const std::string& target : targets) {
    if (!listing.Met().contains(target)) {
      std::string decoded;
      AppendOemText(target, page, &decoded);
      errors.push_back({"not listed: a directory on its path could not be read in full", decoded});
      shown.push_back(TextShortPath(decoded) + ": " + errors.back().message);
    }
  }
  if (!shortfall.empty()) {
    errors.push_back({shortfall, std::string()});
    shown.push_back(TerminalText(shortfall));
  }
  for (const ShownError& e : listing.walkErrors()) {
    errors.push_back(e.error);
    shown.push_back(e.line);
  }
  // Lost clusters: in use in the FAT, reached from no entry. Only a walk of
  // every entry can tell them.
  if (!filtered) {
    const std::uint64_t used = std::uint64_t{layout.clusterCount} - counts.free - counts.bad;
    if (used > listing.claimedInUse()) {
      const std::uint64_t lost = used - listing.claimedInUse();
      errors.push_back({std::to_string(lost) + (lost == 1 ? " lost cluster" : " lost clusters") +
                            ": in use in the FAT, reached from no entry",
                        std::string()});
      shown.push_back(errors.back().message);
    }
  }
  OutputText tail;
  writer->EndFiles(listing.anyShown(), &tail);
  bool firstError = true;
  for (const FilesError& e : errors) {
    writer->Error(e, firstError, &tail);
    firstError = false;
  }
  // The chains' problems are put into words one at a time.
  for (const ChainProblem& problem : problems) {
    writer->Error({ProblemMessage(problem, joinedPath(problem)), problem.path}, firstError, &tail);
    firstError = false;
    if (tail.size() >= kPieceEntries * 64) {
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
      std::cerr << problem.textPath << ": "
                << TerminalText(ProblemMessage(problem, joinedPath(problem))) << "\n";
    }
  }
  if (total > kErrorLines) {
    std::cerr << "fatextents: " << shownDisk << ": " << total - kErrorLines << " more problems\n";
  }
  // A path not found and damage found both give 1.
  return errors.empty() && problems.empty() ? kExitOk : kExitDamage;
}

}  // namespace fatextents::tool
