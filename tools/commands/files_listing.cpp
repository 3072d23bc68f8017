// The walk of `files`: entries to the ordered writer, chains walked and
// checked a round at a time.
#include "commands/files_listing.h"

#include <algorithm>

#include "text/escape.h"
#include "text/utf8.h"

namespace fatextents::tool {

namespace {
constexpr char kDrive = 'C';
}  // namespace

FilesListing::FilesListing(const fatview::Geometry& layout, const ClusterArray<std::uint32_t>& fat,
                           const fatview::CodePage& page,
                           const std::unordered_set<std::string>* targets,
                           OrderedFileWriter& writer, std::function<bool()> fatIn)
    : PathWalk(layout, page, kDrive, targets),
      runner_(layout, fat),
      contiguous_(layout, fat),
      clustersFor_(layout.ClusterBytes()),
      writer_(writer),
      problemJoiner_(page, PathForms::kAll),
      waitForFat_(std::move(fatIn)) {}

// Asks for the FAT first, so an unreadable one gives false even when the walk never filled a
// round. The writer can still hold more than one round when the walk ends, hence two dispatches.
bool FilesListing::Finish() {
  if (!FatIn()) {
    return false;
  }
  Dispatch();
  Dispatch();
  return true;
}

void FilesListing::Node(const WalkedEntry& entry, const std::shared_ptr<const NodePaths>& under,
                        bool selected) {
  if (!selected || fatFailed_) {
    return;  // nothing is written once the FAT could not be read
  }
  // Read before the flag is set, so it is true for the first entry written and false for those
  // after it.
  const bool first = !anyShown_;
  anyShown_ = true;
  if (writer_.Add(entry.name, entry.raw, entry.shortName, entry.size, entry.firstCluster,
                  entry.directory, entry.root, under, first, entry.stamps, entry.deleted)) {
    Dispatch();
  }
}

void FilesListing::Problem(const NodePaths& paths, const std::string& message) {
  if (!paths.selected) {
    return;
  }
  ShownError shown;
  shown.line = paths.text + ": " + TerminalText(message);
  shown.error = FilesError{ValidUtf8(message), ValidUtf8(paths.path)};
  walkErrors_.push_back(std::move(shown));
}

// Calls waitForFat_ once and keeps the answer. In RunFilesCommand that call also writes the head
// of the document, so a second call would print the head twice.
bool FilesListing::FatIn() {
  if (!fatAsked_) {
    fatAsked_ = true;
    fatFailed_ = !waitForFat_();
  }
  return !fatFailed_;
}

// Entries go through the one runner_ in the walk's order, since a join is told against chains
// walked before. They share batch.runs: if one entry's runsEnd is 3 and the next one's is 5, the
// second has runs 3 and 4. Deleted entries skip the chain walk, so they add nothing to
// claimedInUse_ and raise no problem.
void FilesListing::WalkChains(FileBatch& batch) {
  const std::string_view names(batch.names);
  for (BatchEntry& e : batch.entries) {
    if (e.deleted) {
      e.contiguousFree =
          contiguous_.Append(e.firstCluster, e.isDirectory, e.size, &batch.runs, &e.contiguousLeft);
      e.runsEnd = batch.runs.size();
      continue;
    }
    // The batch holds a bounded number of runs; a file of more is written
    // from its chain (OrderedFileWriter).
    const std::size_t room = kBatchRuns - std::min(kBatchRuns, batch.runs.size());
    // room is 0 once the batch holds kBatchRuns runs or more; the min in it keeps the unsigned
    // subtraction from wrapping.
    const ChainStop stop = runner_.Walk(e.firstCluster, &batch.runs, std::min(kEntryRuns, room));
    e.runsEnd = batch.runs.size();
    e.held = stop.held;
    e.chainClusters = stop.clusters;
    e.chainRuns = stop.runs;
    claimedInUse_ += ClustersInUse(stop);
    std::optional<ChainProblem> problem =
        FindChainProblem(stop, e.isDirectory, e.root, e.size, clustersFor_);
    if (!problem.has_value()) {
      continue;
    }
    // For the root these are its own paths; for another entry, those of its directory, with the
    // name still to be joined on.
    const NodePaths& under = *batch.directories[e.directory];
    if (e.root) {
      problem->path = under.path;
      problem->textPath = under.text;
    } else {
      problemJoiner_.Entry(under, e.Name(names), e.ShortName(names), &problemPaths_);
      problem->path = ValidUtf8(problemPaths_.path);
      problem->textPath = problemPaths_.text;
    }
    problems_.push_back(std::move(*problem));
  }
}

void FilesListing::Dispatch() {
  writer_.Dispatch([this] { return FatIn(); }, [this](FileBatch& batch) { WalkChains(batch); });
}

}  // namespace fatextents::tool
