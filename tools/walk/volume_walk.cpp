// The tool's walk of a whole volume: one read of the FAT, then every
// directory once, cluster by cluster.
#include "walk/volume_walk.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "parallel/parallel_for.h"
#include "parallel/workers.h"
#include "walk/directory_lister.h"
#include "walk/directory_walk.h"
#include "walk/fat_reader.h"
#include "walk/listings_ahead.h"
#include "walk/read_tally.h"
#include "walk/start_fat_read.h"

namespace fatextents::tool {

namespace {

// Puts each directory's entries into the model as the walk comes to them:
// the names and the numbers at once, the nodes themselves once the walk is
// done (Fill), on a few threads, each writing the nodes of the directories
// it takes.
class ModelVisitor final : public DirectoryVisitor {
 public:
  explicit ModelVisitor(VolumeModel* model) : model_(model) {}

  void Root() override { model_->AddNode("/", model_->layout.rootCluster, 0, true); }

  void Enter(const WalkedDirectory&) override {}

  void Entries(const WalkedDirectory& directory, std::size_t firstNode, Listing& listing) override {
    // The nodes keep the listing's names where they are; the entries of the
    // FAT16 root get "/" in front, in the model's own block: the FAT16 root
    // has no node, so their names are their paths. It is the first
    // directory taken, and its nodes are made here.
    const std::uint32_t parent = directory.node;
    for (auto& [entry, raw] : listing.rawNames) {
      model_->rawNames.emplace_back(firstNode + entry, std::move(raw));
    }
    if (parent == kNoParent) {
      for (const ListedEntry& entry : listing.entries) {
        rooted_.assign(1, '/');
        rooted_ += listing.NameOf(entry);
        model_->AddNode(rooted_, entry.firstCluster, entry.size, entry.isDirectory, parent);
      }
      return;
    }
    const auto block = static_cast<std::uint32_t>(model_->nameBlocks.size());
    model_->nameBlocks.push_back(std::move(listing.names));
    nodes_ += listing.entries.size();
    taken_.push_back(Taken{std::move(listing.entries), firstNode, block, parent});
  }

  void Error(std::uint32_t node, std::string message) override {
    model_->walkErrors.push_back(WalkError{node, std::move(message)});
  }

  // Writes the nodes of every directory taken since the root's, on up to
  // workers threads (the listing's helpers, parked by then) from
  // kNodesForThreads nodes on; fewer nodes are written sooner than a thread
  // wakes.
  static constexpr std::size_t kNodesForThreads = 4096;
  void Fill(unsigned workers) {
    const std::size_t made = model_->nodes.size();
    model_->nodes.resize(made + nodes_);  // no write (FileNode)
    FileNode* const nodes = model_->nodes.data();
    // A directory holds a hundred entries or so: a few at a time keep the
    // threads' shares even.
    constexpr std::size_t kDirectoriesPerTake = 8;
    ParallelFor(taken_.size(), kDirectoriesPerTake, nodes_ < kNodesForThreads ? 1 : workers,
                [&](unsigned, std::size_t from, std::size_t to) {
                  for (std::size_t d = from; d < to; ++d) {
                    Taken& t = taken_[d];
                    FileNode* node = nodes + t.firstNode;
                    for (const ListedEntry& entry : t.entries) {
                      *node++ = FileNode{entry.nameOffset,   t.block,    entry.nameLength,
                                         entry.firstCluster, entry.size, t.parent,
                                         entry.isDirectory,  0};
                    }
                    std::vector<ListedEntry>().swap(t.entries);  // freed on this thread
                  }
                  return true;
                });
    taken_.clear();
    nodes_ = 0;
  }

 private:
  // A directory's entries, whose nodes are still to be written.
  struct Taken {
    std::vector<ListedEntry> entries;
    std::size_t firstNode = 0;
    std::uint32_t block = 0;  // of the names
    std::uint32_t parent = 0;
  };

  VolumeModel* model_;
  std::string rooted_;
  std::vector<Taken> taken_;
  std::size_t nodes_ = 0;  // in taken_
};

}  // namespace

bool LoadVolumeModel(fatview::Volume& view, fatview::ByteSource& source,
                     const fatview::CodePage& codePage, VolumeModel* model,
                     const WalkProgress& progress, std::string* error, unsigned listingThreads) {
  model->layout = view.geometry();
  fatview::Geometry& layout = model->layout;
  model->fatCounts.reset();
  model->nodes.clear();
  model->nameBlocks.assign(1, std::string());
  model->walkErrors.clear();
  model->rawNames.clear();

  // Room for a node per data cluster (at most a million), as address space:
  // only the pages the nodes fill are touched, and the array is not moved
  // as it grows unless there are more.
  model->nodes.reserve(std::min<std::size_t>(std::size_t{layout.clusterCount} + 64, 1u << 20));

  std::string reason;
  // The FAT is read on a thread of its own while the directories are listed
  // here; the listing follows directory chains through the entries read so
  // far, and reads the FAT sector of one that is not yet in. Listing decodes
  // every entry and writes what it keeps to fresh memory, and scales beyond
  // the four threads that the analysis takes on most volumes: eight, and
  // twelve no better (docs/performance.md, the listing's threads).
  constexpr unsigned kListingThreads = 8;
  const unsigned workers = listingThreads == 0 ? WorkerCount(kListingThreads) : listingThreads;
  ReadTally tally(layout, progress);
  FatReader reader;
  std::string shortfall =
      StartFatRead(reader, view, source, &layout, &model->fat, workers > 1, tally);
  if (!shortfall.empty()) {
    model->walkErrors.push_back(WalkError{kWholeVolume, std::move(shortfall)});
  }
  // The directories are listed ahead of the walk on a few threads, in its
  // order (listings_ahead.h), and put into the model as it takes them.
  DirectoryLister lister;
  lister.Prepare(view, codePage);
  lister.SkipShortNames();
  lister.SkipStamps();
  ModelVisitor visitor(model);
  {
    std::unique_ptr<ListingsAhead> ahead;
    if (workers > 1) {
      ahead = std::make_unique<ListingsAhead>(view, lister, workers - 1, kListingWindowBytes);
    }
    WalkDirectories(
        view, lister, visitor,
        [&tally](std::uint64_t bytesListed, std::uint64_t directoriesLeft) {
          tally.Listed(bytesListed, directoriesLeft);
        },
        ahead.get());
  }
  visitor.Fill(std::min(workers, WorkerCount()));
  view.UseFatEntries(nullptr);
  FatCounts counts;
  if (!reader.Finish(&counts, &reason)) {
    *error = reason;
    return false;
  }
  if (model->fat.size() < 2) {
    model->fat.resize(2);
  }
  model->fatCounts = counts;
  tally.Tell();  // the last word, from this thread alone: all of it read
  return true;
}

}  // namespace fatextents::tool
