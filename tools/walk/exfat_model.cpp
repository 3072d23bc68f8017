// The exFAT walk into the FAT walk's model.
#include "walk/exfat_model.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "model/cluster_bits.h"
#include "ondisk/byte_order.h"
#include "ondisk/fat_entry.h"
#include "parallel/workers.h"
#include "walk/exfat_listings.h"

namespace fatextents::tool {

namespace {

// The FAT32 values the model's FAT holds for exFAT's marks.
constexpr std::uint32_t kModelEnd = 0x0FFFFFFFu;
constexpr std::uint32_t kModelBad = Fat32Entries::kBadMark;
// A value that is no cluster, no mark and not free: exFAT's chains may hold
// anything, and 0 is not free there, nor are FAT32's marks exFAT's.
constexpr std::uint32_t kModelNoCluster = 1;

// The FAT is read in pieces of this size.
constexpr std::size_t kFatPieceBytes = std::size_t{1} << 20;

bool IsChainKind(exfat::Problem p) {
  using exfat::Problem;
  switch (p) {
    case Problem::kChainBadCluster:
    case Problem::kChainOutOfRange:
    case Problem::kChainLoop:
    case Problem::kChainLengthMismatch:
    case Problem::kRunPastLastCluster:
    case Problem::kFirstClusterOutOfRange:
    case Problem::kNoClustersForData:
      return true;
    default:
      return false;
  }
}

// Problems that are not damage: a directory that fills its clusters.
bool IsDamage(exfat::Problem p) { return p != exfat::Problem::kNoEndOfDirectory; }

exfat::Problems DamageOnly(const exfat::Problems& problems) {
  exfat::Problems out;
  for (unsigned k = 0; k < static_cast<unsigned>(exfat::Problem::kCount); ++k) {
    const auto p = static_cast<exfat::Problem>(k);
    if (problems.Has(p) && IsDamage(p) && !IsChainKind(p)) {
      out.Add(p);
    }
  }
  return out;
}

class ExFatWalk {
 public:
  ExFatWalk(exfat::Volume& volume, fatview::ByteSource& source, VolumeModel* model,
            const WalkProgress& progress)
      : volume_(volume),
        boot_(volume.boot()),
        source_(source),
        model_(*model),
        progress_(progress),
        held_(std::size_t{boot_.clusterCount} + 2) {}

  bool ReadFat(std::string* error);
  // The directories listed ahead on up to workers threads; it may run
  // beside ReadFat.
  void ListAhead(unsigned workers) { ahead_.ListAhead(volume_, source_, workers); }
  void Walk();
  void Finish();

 private:
  struct Pending {
    std::uint32_t node = 0;
    exfat::DirectoryRef ref;
  };

  // The model's value for an exFAT FAT entry of a cluster a stream holds.
  std::uint32_t ChainValue(std::uint32_t raw) const {
    if (raw == exfat::kFatEndOfChain) {
      return kModelEnd;
    }
    if (raw == exfat::kFatBadCluster) {
      return kModelBad;
    }
    return raw >= 2 && raw < kModelBad ? raw : kModelNoCluster;
  }
  void Hold(std::uint32_t cluster, std::uint32_t node);
  enum class Held { kOwn, kNone, kRunsIntoHeld };
  // Claims a stream's clusters and writes its links: kNone when it has no
  // first cluster in the heap, kRunsIntoHeld when it runs into clusters
  // held before (its first one included) or comes back to its own.
  Held HoldStream(std::uint32_t node, std::uint32_t first, std::uint64_t dataLength,
                  bool noFatChain);
  // The node of a set whose name is at its offset in nameBlocks[block].
  std::size_t AddEntry(const DirectoryListing& listing, std::uint32_t block, const ListedSet& set,
                       std::uint32_t parent);
  void AddStructure(const char* name, const exfat::StreamClusters& clusters,
                    std::uint64_t dataLength);
  void NoteProblems(std::uint32_t node, const exfat::Problems& problems, const char* what);
  void Report(std::uint64_t pendingDirectories) {
    if (progress_) {
      const std::uint64_t fat = std::uint64_t{boot_.clusterCount + 2} * 4;
      progress_(fat + listedBytes_, fat + listedBytes_ + pendingDirectories * boot_.ClusterBytes());
    }
  }

  exfat::Volume& volume_;
  const exfat::BootRegion& boot_;
  fatview::ByteSource& source_;
  VolumeModel& model_;
  const WalkProgress& progress_;
  ClusterBits held_;
  std::uint32_t lastHeldButFreeNode_ = kNoParent;
  std::uint64_t listedBytes_ = 0;
  ExFatListings ahead_;
  DirectoryListing own_;  // a directory's listing when none was made ahead
};

bool ExFatWalk::ReadFat(std::string* error) {
  const std::size_t entries = std::size_t{boot_.clusterCount} + 2;
  model_.fat.resize(entries);
  // Read straight into the array (fresh pages, written once), then each
  // entry, as stored little-endian, put in the host's order in place.
  auto* const bytes = reinterpret_cast<std::uint8_t*>(model_.fat.data());
  const std::uint64_t base = boot_.ActiveFatByteOffset();
  for (std::size_t at = 0; at < entries;) {
    const std::size_t count = std::min(entries - at, kFatPieceBytes / 4);
    if (!source_.ReadAt(base + std::uint64_t{at} * 4, bytes + at * 4, count * 4)) {
      *error = "cannot read the FAT";
      return false;
    }
    if constexpr (std::endian::native != std::endian::little) {
      for (std::size_t k = at; k < at + count; ++k) {
        model_.fat[k] = LoadLe32(bytes + k * 4);
      }
    }
    at += count;
  }
  return true;
}

void ExFatWalk::Hold(std::uint32_t cluster, std::uint32_t node) {
  held_.Set(cluster);
  if (!volume_.bitmap().IsAllocated(cluster)) {
    auto& facts = *model_.exFat;
    ++facts.heldButFree;
    if (lastHeldButFreeNode_ != node &&
        facts.heldButFreeNodes.size() < ExFatFacts::kHeldButFreeNodes) {
      facts.heldButFreeNodes.push_back(node);
      lastHeldButFreeNode_ = node;
    }
  }
}

ExFatWalk::Held ExFatWalk::HoldStream(std::uint32_t node, std::uint32_t first,
                                      std::uint64_t dataLength, bool noFatChain) {
  if (!boot_.IsValidCluster(first)) {
    return Held::kNone;
  }
  if (held_[first]) {
    return Held::kRunsIntoHeld;
  }
  if (!noFatChain) {
    // Its own FAT entries, each claimed once: the walk stops at a cluster
    // held before, which the analysis then finds the chain running into.
    for (std::uint32_t c = first; boot_.IsValidCluster(c);) {
      if (held_[c]) {
        return Held::kRunsIntoHeld;
      }
      Hold(c, node);
      const std::uint32_t raw = model_.fat[c];
      model_.fat[c] = ChainValue(raw);
      c = raw;
    }
    return Held::kOwn;
  }
  // The run its length needs, linked as a chain; past the heap's last
  // cluster the last link points at no cluster, which the analysis tells.
  const std::uint64_t count = boot_.ClustersFor(dataLength);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t c = std::uint64_t{first} + i;
    if (c > boot_.MaxCluster()) {
      return Held::kOwn;  // the link before it points past the heap
    }
    if (held_[c]) {
      return Held::kRunsIntoHeld;  // the link before it runs into the holder's clusters
    }
    const auto cluster = static_cast<std::uint32_t>(c);
    Hold(cluster, node);
    model_.fat[cluster] =
        i + 1 == count ? kModelEnd : (c + 1 < kModelBad ? cluster + 1 : kModelNoCluster);
  }
  return Held::kOwn;
}

std::size_t ExFatWalk::AddEntry(const DirectoryListing& listing, std::uint32_t block,
                                const ListedSet& set, std::uint32_t parent) {
  const bool directory = set.IsDirectory();
  const std::uint64_t size = directory ? 0 : set.dataLength;
  const std::size_t node =
      model_.AddNodeNamed(block, set.nameOffset, set.nameLength, set.firstCluster,
                          static_cast<std::uint32_t>(size), directory, parent);
  model_.nodes[node].sizeHigh = static_cast<std::uint16_t>(size >> 32);
  std::vector<EntryStamps>& stamps = model_.exFat->stamps;
  stamps.resize(node);  // the nodes before it that have no File entry
  stamps.push_back(set.stamps);
  if (set.lossy) {
    std::string raw;
    for (std::uint32_t k = 0; k < set.unitsLength; ++k) {
      const std::uint16_t unit = listing.units[set.unitsOffset + k];
      raw += static_cast<char>(unit & 0xFF);
      raw += static_cast<char>(unit >> 8);
    }
    model_.rawNames.emplace_back(node, std::move(raw));
  }
  NoteProblems(static_cast<std::uint32_t>(node), set.problems, nullptr);
  return node;
}

void ExFatWalk::AddStructure(const char* name, const exfat::StreamClusters& clusters,
                             std::uint64_t dataLength) {
  const std::uint32_t first = clusters.runs.empty() ? 0 : clusters.runs.front().start;
  const std::size_t node =
      model_.AddNode(name, first, static_cast<std::uint32_t>(dataLength), false, kNoParent);
  model_.nodes[node].sizeHigh = static_cast<std::uint16_t>(dataLength >> 32);
  HoldStream(static_cast<std::uint32_t>(node), first, dataLength, false);
}

void ExFatWalk::NoteProblems(std::uint32_t node, const exfat::Problems& problems,
                             const char* what) {
  if (problems.empty()) {
    return;
  }
  const exfat::Problems damage = DamageOnly(problems);
  if (damage.empty()) {
    return;
  }
  std::string message = what != nullptr ? what : "";
  message += ExFatProblemsText(damage, false);
  model_.exFat->entryProblems.push_back({node, std::move(message)});
}

void ExFatWalk::Walk() {
  // The root, then the two tables, as nodes 0, 1 and 2; room for the
  // nodes of the sets listed ahead, so that the array does not move, or,
  // none listed ahead, for a node per cluster (at most a million) as the
  // FAT walk makes it: address space, whose pages are touched only as the
  // nodes fill them, where an array grown by doubling touches each twice.
  const std::size_t room = std::max<std::size_t>(
      ahead_.sets() + 3, std::min<std::size_t>(std::size_t{boot_.clusterCount} + 64, 1u << 20));
  model_.nodes.reserve(room);
  model_.exFat->stamps.reserve(room);
  model_.nameBlocks.reserve(model_.nameBlocks.size() + ahead_.directories());
  model_.AddNode("/", boot_.rootCluster, 0, true);
  HoldStream(0, boot_.rootCluster, 0, false);
  const exfat::StreamClusters& bitmap = volume_.bitmapClusters();
  const exfat::StreamClusters& upcase = volume_.upcaseClusters();
  AddStructure(kBitmapNodeName, bitmap, bitmap.clusters << boot_.ClusterShift());
  AddStructure(kUpcaseNodeName, upcase, upcase.clusters << boot_.ClusterShift());
  model_.exFat->structureNodes = 2;

  // Depth first, each directory's entries together, the first
  // subdirectory next.
  std::vector<Pending> stack = {{0, volume_.Root()}};
  std::vector<Pending> found;
  while (!stack.empty()) {
    const Pending dir = stack.back();
    stack.pop_back();
    found.clear();
    DirectoryListing* listing = ahead_.Find(dir.ref);
    if (listing == nullptr) {
      ListExFatDirectory(source_, boot_, volume_.fat(), volume_.upcase(), dir.ref, &own_);
      listing = &own_;
    }
    // The names stay where the listing put them, as the FAT walk's do.
    const auto block = static_cast<std::uint32_t>(model_.nameBlocks.size());
    model_.nameBlocks.push_back(std::move(listing->names));
    for (const ListedSet& set : listing->sets) {
      if (!set.usable) {
        NoteProblems(dir.node, set.problems, "an entry set that cannot be read: ");
        continue;
      }
      const std::size_t node = AddEntry(*listing, block, set, dir.node);
      const Held held = HoldStream(static_cast<std::uint32_t>(node), set.firstCluster,
                                   set.dataLength, set.noFatChain);
      // A directory without clusters of its own is the analysis's to tell
      // (no first cluster, or none in the heap).
      if (set.IsDirectory() && held == Held::kOwn) {
        found.push_back({static_cast<std::uint32_t>(node), set.Ref()});
      } else if (set.IsDirectory() && held == Held::kRunsIntoHeld) {
        model_.walkErrors.push_back(
            {static_cast<std::uint32_t>(node),
             "not listed: its chain runs into clusters listed before, or into its own"});
      }
    }
    listedBytes_ += listing->clusters << boot_.ClusterShift();
    if (!listing->whole) {
      model_.walkErrors.push_back({dir.node, "not listed in full: " + listing->reason});
    }
    NoteProblems(dir.node, listing->problems, "its listing: ");
    stack.insert(stack.end(), found.rbegin(), found.rend());
    Report(stack.size());
  }
}

void ExFatWalk::Finish() {
  // The clusters no stream holds: what the bitmap and the FAT say.
  const std::uint32_t max = boot_.MaxCluster();
  const exfat::AllocationBitmap& bitmap = volume_.bitmap();
  for (std::uint32_t c = 2; c <= max; ++c) {
    // 64 clusters at a time where they are all held, or none is held and
    // the bitmap has none allocated (free space): only a bad mark is kept.
    if (c % 64 == 0 && max - c >= 63) {
      const std::uint64_t held = held_.Word(c / 64);
      if (held == ~std::uint64_t{0}) {
        c += 63;
        continue;
      }
      if (held == 0 && bitmap.Bits64(c) == 0) {
        for (std::uint32_t k = c; k < c + 64; ++k) {
          model_.fat[k] = model_.fat[k] == exfat::kFatBadCluster ? kModelBad : 0;
        }
        c += 63;
        continue;
      }
    }
    if (held_[c]) {
      continue;
    }
    const std::uint32_t raw = model_.fat[c];
    if (raw == exfat::kFatBadCluster) {
      model_.fat[c] = kModelBad;
    } else if (!bitmap.IsAllocated(c)) {
      model_.fat[c] = 0;
    } else {
      model_.fat[c] = boot_.IsValidCluster(raw) ? raw : kModelEnd;
    }
  }
  model_.fat[0] = 0x0FFFFFF8u;
  model_.fat[1] = kModelEnd;
}

}  // namespace

fatview::Geometry ExFatLayout(const exfat::BootRegion& boot) {
  fatview::Geometry l;
  l.type = fatview::FatType::kFat32;
  l.bytesPerSector = boot.BytesPerSector();
  l.sectorsPerCluster = boot.SectorsPerCluster();
  l.reservedSectors = boot.fatOffset;
  l.numFats = boot.numberOfFats;
  l.sectorsPerFat = boot.fatLength;
  l.rootEntryCount = 0;
  l.rootDirSector = 0;
  l.rootDirSectors = 0;
  l.firstDataSector = boot.clusterHeapOffset;
  l.totalSectors =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(boot.volumeLength, UINT32_MAX));
  l.clusterCount = boot.clusterCount;
  l.rootCluster = boot.rootCluster;
  return l;
}

std::string ExFatProblemsText(const exfat::Problems& problems, bool withChains) {
  std::string text;
  for (unsigned k = 0; k < static_cast<unsigned>(exfat::Problem::kCount); ++k) {
    const auto p = static_cast<exfat::Problem>(k);
    if (problems.Has(p) && (withChains || !IsChainKind(p))) {
      if (!text.empty()) {
        text += ", ";
      }
      text += exfat::ProblemText(p);
    }
  }
  return text;
}

bool LoadExFatModel(exfat::Volume& volume, fatview::ByteSource& source, VolumeModel* model,
                    const WalkProgress& progress, std::string* error, unsigned listingThreads) {
  const exfat::BootRegion& boot = volume.boot();
  if (boot.clusterCount > kMaxModelClusters) {
    *error = "an exFAT volume of " + std::to_string(boot.clusterCount) +
             " clusters: more than fatextents reads (" + std::to_string(kMaxModelClusters) + ")";
    return false;
  }
  model->layout = ExFatLayout(boot);
  ExFatFacts& facts = model->exFat.emplace();
  facts.fileSystemRevision = boot.fileSystemRevision;
  facts.volumeLength = boot.volumeLength;
  facts.volumeSerialNumber = boot.volumeSerialNumber;
  facts.percentInUse = boot.percentInUse;
  facts.volumeDirty = boot.VolumeDirty();
  facts.mediaFailure = boot.MediaFailure();
  facts.label = volume.label();
  if (boot.usedBackup) {
    facts.volumeProblems.push_back("main boot region damaged (" + boot.mainFailure +
                                   "), backup used");
  }
  const exfat::Problems volumeDamage = DamageOnly(volume.problems());
  for (unsigned k = 0; k < static_cast<unsigned>(exfat::Problem::kCount); ++k) {
    const auto p = static_cast<exfat::Problem>(k);
    if (volumeDamage.Has(p) && p != exfat::Problem::kMainBootRegionDamaged) {
      facts.volumeProblems.emplace_back(exfat::ProblemText(p));
    }
  }
  ExFatWalk walk(volume, source, model, progress);
  const unsigned workers = listingThreads == 0 ? WorkerCount() : listingThreads;
  bool fatRead = false;
  if (workers > 1) {
    // The FAT is read on a thread of its own while the directories are
    // listed, as the FAT walk reads it.
    BackgroundTask fatTask;
    fatTask.Start([&] { fatRead = walk.ReadFat(error); });
    walk.ListAhead(workers);
    fatTask.Wait();
  } else {
    fatRead = walk.ReadFat(error);
  }
  if (!fatRead) {
    return false;
  }
  walk.Walk();
  walk.Finish();
  return true;
}

}  // namespace fatextents::tool
