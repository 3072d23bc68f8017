// Directory listing of the FAT view: the root region or chain, subdirectory
// chains, long names put together on the way.
#include <algorithm>
#include <cstddef>
#include <new>

#include "fatview/long_name.h"
#include "fatview/volume.h"
#include "ondisk/chain_guard.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/short_name.h"

namespace fatextents::fatview {
namespace {

enum class Scan { kGoOn, kEnd, kStopped };

// The block a listing reads into, at a page boundary: a read from the page
// cache into an address a few bytes past one (where large heap blocks
// start) copies several times slower.
class PageBlock {
 public:
  PageBlock() = default;
  ~PageBlock() { Release(); }
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  // Room for bytes, the contents dropped when it grows. False when there is
  // no memory.
  bool Reserve(std::size_t bytes) {
    if (bytes <= size_) {
      return true;
    }
    Release();
    data_ = static_cast<std::uint8_t*>(::operator new(bytes, kAlignment, std::nothrow));
    size_ = data_ == nullptr ? 0 : bytes;
    return data_ != nullptr;
  }
  std::uint8_t* data() const { return data_; }

 private:
  static constexpr std::align_val_t kAlignment{4096};
  void Release() {
    if (data_ != nullptr) {
      ::operator delete(data_, kAlignment);
      data_ = nullptr;
      size_ = 0;
    }
  }
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Feeds the entries of one block (a root region or a run of clusters) to
// visit. entry is filled afresh for each one; its strings keep their storage
// from one entry to the next, so a listing allocates for its longest names
// only.
Scan ScanEntries(const std::uint8_t* block, std::size_t entries, FatType type,
                 LongNameAssembler& assembler, DirEntry& entry,
                 const std::function<bool(const DirEntry&)>& visit, const EntryFilter* filter,
                 bool visitFree) {
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = block + i * kDirEntryBytes;
    const std::uint8_t first = e[kDirName];
    if (first == kDirEntryEnd) {
      return Scan::kEnd;
    }
    if (first == kDirEntryFree) {
      assembler.Reset();
      if (visitFree && filter == nullptr && (e[kDirAttr] & kAttrLongNameMask) != kAttrLongName) {
        entry.longName.clear();
        entry.lossyLongNameUnits = {};
        DecodeShortEntry(e, type, &entry);
        entry.name[0] = '?';
        FormatShortName(entry.name, &entry.shortName);
        entry.free = true;
        if (!visit(entry)) {
          return Scan::kStopped;
        }
      }
      continue;
    }
    if ((e[kDirAttr] & kAttrLongNameMask) == kAttrLongName) {
      assembler.TakeLongEntry(e);
      continue;
    }
    // The checksum covers DIR_Name as stored, before a first byte 0x05 is
    // read as 0xE5.
    if (filter != nullptr && !filter->MayMatch(e, assembler.FirstCodePoint(e + kDirName))) {
      assembler.Reset();  // the long name went with its entry
      continue;
    }
    assembler.TakeShortEntry(e + kDirName, &entry.longName, &entry.lossyLongNameUnits);
    DecodeShortEntry(e, type, &entry);
    if (!visit(entry)) {
      return Scan::kStopped;
    }
  }
  return Scan::kGoOn;
}

// A directory's chain passes each of the volume's clusters at most once, so
// it takes at most one step fewer than the volume has clusters.
std::uint64_t MaxChainSteps(const Geometry& g) {
  return g.clusterCount == 0 ? 0 : g.clusterCount - 1u;
}

}  // namespace

// Follows a directory's chain through the FAT alone before any cluster of it
// is read, so that a circular chain fails the listing before visit sees a
// single entry. A link to a free, bad or out-of-range cluster ends the check:
// the listing fails there only if its entries go on that far, as the end mark
// may come first. The check ends with the listing's last cluster when the
// listing may read no more than maxClusters (0: no bound).
bool Volume::CheckDirectoryChain(std::uint32_t first, std::uint64_t maxClusters,
                                 std::string* error) {
  const Geometry& g = geometry_;
  const FatFormat& format = g.Format();
  ChainGuard guard(first, MaxChainSteps(g));
  std::uint32_t cluster = first;
  for (std::uint64_t clusters = 1; maxClusters == 0 || clusters < maxClusters; ++clusters) {
    std::uint32_t next = 0;
    if (!NextCluster(cluster, &next)) {
      return Fail(
          failure_, error,
          failure_ == Failure::kRead ? "FAT sector cannot be read" : "FAT entry outside the FAT");
    }
    if (format.IsEndOfChain(next)) {
      return true;
    }
    if (!g.IsValidCluster(next)) {
      return true;
    }
    if (!guard.Step(next)) {
      return Fail(Failure::kCorrupt, error, "cluster chain loop");
    }
    cluster = next;
  }
  return true;
}

bool Volume::ListDirectory(std::uint32_t firstCluster,
                           const std::function<bool(const DirEntry&)>& visit, std::string* error,
                           const ListingOptions& options) {
  if (source_ == nullptr) {
    return Fail(Failure::kFormat, error, "volume not open");
  }
  const Geometry& g = geometry_;
  const FatFormat& format = g.Format();
  LongNameAssembler assembler;
  DirEntry entry;
  const bool rootRegion = firstCluster == 0 && g.type != FatType::kFat32;
  const std::size_t clusterBytes = g.ClusterBytes();
  // Consecutive clusters of a directory are read together, as many as fit
  // in the cap (one at least), into a block grown to the longest run.
  const std::size_t batchClusters = std::max<std::size_t>(1, options.maxReadBytes / clusterBytes);
  // A thread's listings read into one block, kept from one listing to the
  // next: a block allocated afresh for every directory would fault its
  // pages in during each read, and on a walk of several threads those
  // faults wait for the others' heap growth. A listing inside a listing's
  // visit (none of the callers nests them) gets a block of its own.
  thread_local PageBlock kept;
  thread_local bool keptInUse = false;
  PageBlock own;
  const bool useKept = !keptInUse;
  PageBlock& block = useKept ? kept : own;
  struct InUse {
    bool taken;
    explicit InUse(bool take) : taken(take) {
      if (taken) {
        keptInUse = true;
      }
    }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;
    ~InUse() {
      if (taken) {
        keptInUse = false;
      }
    }
  } inUse(useKept);
  auto room = [&block](std::size_t bytes) { return block.Reserve(bytes); };

  if (rootRegion) {
    // The root region holds BPB_RootEntCnt entries; its last sector may be
    // partly beyond them, and that part is not directory.
    const std::size_t rootBytes = static_cast<std::size_t>(g.rootDirSectors) * g.bytesPerSector;
    if (!room(rootBytes)) {
      return Fail(Failure::kRead, error, "no memory for a directory block");
    }
    if (!source_->ReadAt(static_cast<std::uint64_t>(g.rootDirSector) * g.bytesPerSector,
                         block.data(), rootBytes)) {
      return Fail(Failure::kRead, error, "root directory cannot be read");
    }
    ScanEntries(block.data(), g.rootEntryCount, g.type, assembler, entry, visit, options.filter,
                options.visitFree);
    failure_ = Failure::kNone;
    return true;
  }

  std::uint32_t cluster = firstCluster == 0 ? g.rootCluster : firstCluster;
  if (!g.IsValidCluster(cluster)) {
    return Fail(Failure::kCorrupt, error, "directory starts outside the data region");
  }
  if (!CheckDirectoryChain(cluster, options.maxClusters, error)) {
    return false;
  }
  std::uint64_t left = options.maxClusters == 0 ? ~std::uint64_t{0} : options.maxClusters;
  // The chain had no circle when it was checked, but a live volume may
  // change under the listing: the walk below is bounded by a guard of its
  // own, stepped through every cluster it moves to.
  ChainGuard guard(cluster, MaxChainSteps(g));
  for (;;) {
    // The run of clusters from this one on that the FAT says follow each
    // other. An entry that cannot be read ends the run; the walk reads it
    // again below when it gets there, and fails there.
    std::size_t run = 1;
    std::uint32_t next = 0;
    while (run < batchClusters && run < left &&
           NextCluster(static_cast<std::uint32_t>(cluster + run - 1), &next) &&
           next == cluster + run && g.IsValidCluster(next)) {
      ++run;
    }
    if (!room(run * clusterBytes)) {
      return Fail(Failure::kRead, error, "no memory for a directory block");
    }
    bool read = source_->ReadAt(g.ClusterOffset(cluster), block.data(), run * clusterBytes);
    if (!read && run > 1) {
      // One cluster at a time, so that the listing fails at the cluster
      // that cannot be read, and not at all when the entries end before it.
      run = 1;
      read = ReadCluster(cluster, block.data());
    }
    if (!read) {
      return Fail(Failure::kRead, error, "directory cluster cannot be read");
    }
    const Scan scan = ScanEntries(block.data(), run * clusterBytes / kDirEntryBytes, g.type,
                                  assembler, entry, visit, options.filter, options.visitFree);
    left -= run;
    if (scan != Scan::kGoOn || left == 0) {
      break;
    }
    for (std::size_t i = 1; i < run; ++i) {
      if (!guard.Step(static_cast<std::uint32_t>(cluster + i))) {
        return Fail(Failure::kCorrupt, error, "cluster chain loop");
      }
    }
    cluster = static_cast<std::uint32_t>(cluster + run - 1);
    if (!NextCluster(cluster, &next)) {
      return Fail(failure_, error, "FAT sector cannot be read");
    }
    if (format.IsEndOfChain(next)) {
      break;
    }
    if (!g.IsValidCluster(next)) {
      return Fail(Failure::kCorrupt, error, "directory chain broken: free, bad or out of range");
    }
    if (!guard.Step(next)) {
      return Fail(Failure::kCorrupt, error, "cluster chain loop");
    }
    cluster = next;
  }
  failure_ = Failure::kNone;
  return true;
}

}  // namespace fatextents::fatview
