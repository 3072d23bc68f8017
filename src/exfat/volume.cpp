// Opening an exFAT volume: the boot region, then the root's entries that
// the rest needs (the bitmap and the up-case table), then those tables.
#include "exfat/volume.h"

#include <algorithm>
#include <utility>

#include "exfat/checksums.h"
#include "exfat/name_text.h"
#include "exfat/stream_reader.h"

namespace fatextents::exfat {

// Opens a volume in steps that each need the one before: boot region, FAT, a listing of the root,
// then the bitmap and up-case table that the listing found. Damage that can be lived with is added
// to problems_ and opening goes on; a boot region, root listing or table that cannot be read makes
// it return false. State from an earlier Open is reset first. The source is kept by pointer for
// later listings and must outlive the volume's use.
bool Volume::Open(fatview::ByteSource& source, std::string* error) {
  source_ = &source;
  boot_ = BootRegion{};
  problems_ = Problems{};
  bitmap_ = AllocationBitmap{};
  upcase_ = UpcaseTable{};
  label_.clear();
  rootClusters_ = StreamClusters{};
  bitmapClusters_ = StreamClusters{};
  upcaseClusters_ = StreamClusters{};
  if (!ReadBootRegion(source, &boot_, error)) {
    return false;
  }
  if (boot_.usedBackup) {
    problems_.Add(Problem::kMainBootRegionDamaged);
  }
  fat_.Reset(&source, boot_);
  DirectoryNotes root;
  // upcase_ has only its default a-z mappings here, because this listing is what finds the stored
  // table; File entries are therefore left undecoded.
  if (!exfat::ListDirectory(source, boot_, fat_, upcase_, Root(), nullptr, &root, error,
                            {.decodeFiles = false})) {
    return false;
  }
  rootClusters_ = root.clusters;
  if (root.labels.size() > 1) {
    problems_.Add(Problem::kLabelDoubled);
  }
  // Only this kind is carried over from the root's own problems to the volume's.
  if (root.problems.Has(Problem::kLabelBadLength)) {
    problems_.Add(Problem::kLabelBadLength);
  }
  if (!root.labels.empty()) {
    // The result is ignored: a label with a lone surrogate is shown with U+FFFD in its place.
    UnitsToUtf8(root.labels.front(), &label_);
  }
  return LoadBitmap(root, error) && LoadUpcase(root, error);
}

bool Volume::LoadBitmap(const DirectoryNotes& root, std::string* error) {
  if (root.bitmaps.empty()) {
    // Not a failure: bitmap_ stays as it was reset and the volume still opens.
    problems_.Add(Problem::kBitmapMissing);
    return true;
  }
  if (root.bitmaps.size() != boot_.numberOfFats) {
    problems_.Add(Problem::kBitmapCountMismatch);
  }
  // The bitmap that goes with the FAT in use: BitmapFlags bit 0 as ActiveFat.
  const std::uint8_t active = (boot_.volumeFlags & kActiveFat) != 0 ? 1 : 0;
  const auto found = std::find_if(root.bitmaps.begin(), root.bitmaps.end(),
                                  [&](const TableEntry& t) { return (t.flags & 1u) == active; });
  // With no bitmap flagged for the active FAT, the first one listed is used; the list is known not
  // to be empty here.
  const TableEntry& entry = found != root.bitmaps.end() ? *found : root.bitmaps.front();
  // One bit a cluster, rounded up to whole bytes: 1001 clusters need 126 bytes.
  const std::uint64_t needed = (std::uint64_t{boot_.clusterCount} + 7) / 8;
  if (entry.dataLength < needed) {
    problems_.Add(Problem::kBitmapShorterThanHeap);
  }
  bitmapClusters_ = ChainClusters(fat_, boot_, entry.firstCluster, entry.dataLength);
  std::vector<std::uint8_t> bytes;
  // The smaller length keeps an oversized DataLength from reading more than the heap needs.
  if (!ReadStream(*source_, boot_, bitmapClusters_.runs, std::min(entry.dataLength, needed),
                  &bytes)) {
    *error = "allocation bitmap unreadable";
    return false;
  }
  if (bytes.size() < needed) {
    // A chain that ends early: the clusters past it read as free.
    problems_.Add(Problem::kBitmapShorterThanHeap);
  }
  // The bytes are moved away here, so the size test has to come before.
  bitmap_.Assign(std::move(bytes), boot_.clusterCount);
  // The backup region's percentage is stale by definition. The format asks
  // for the percentage rounded down; the FUSE driver writes 100 less the
  // free percentage rounded down, which is the same rounded up: either is
  // sound.
  if (!boot_.usedBackup && boot_.percentInUse != kPercentInUseUnknown &&
      bitmap_.coveredClusters() == boot_.clusterCount) {
    // One cluster of three allocated gives 100 / 3: 33 rounded down, 34 rounded up, and either is
    // accepted. The count is only compared when the bitmap covers the whole heap.
    const std::uint64_t scaled = bitmap_.CountAllocated() * 100;
    const std::uint64_t down = scaled / boot_.clusterCount;
    const std::uint64_t up = down + (scaled % boot_.clusterCount != 0 ? 1 : 0);
    if (boot_.percentInUse != down && boot_.percentInUse != up) {
      problems_.Add(Problem::kPercentInUseWrong);
    }
  }
  return true;
}

bool Volume::LoadUpcase(const DirectoryNotes& root, std::string* error) {
  if (root.upcaseTables.empty()) {
    problems_.Add(Problem::kUpcaseMissing);
    return true;
  }
  if (root.upcaseTables.size() > 1) {
    problems_.Add(Problem::kUpcaseDoubled);
  }
  const TableEntry& entry = root.upcaseTables.front();
  // Checked before any read, so a wild DataLength cannot make ReadStream gather more than 131072
  // bytes. The default mappings stay in use.
  if (entry.dataLength == 0 || entry.dataLength > UpcaseTable::kMaxStoredBytes) {
    problems_.Add(Problem::kUpcaseBadSize);
    return true;
  }
  upcaseClusters_ = ChainClusters(fat_, boot_, entry.firstCluster, entry.dataLength);
  std::vector<std::uint8_t> bytes;
  if (!ReadStream(*source_, boot_, upcaseClusters_.runs, entry.dataLength, &bytes)) {
    *error = "up-case table unreadable";
    return false;
  }
  if (bytes.size() != entry.dataLength) {
    problems_.Add(Problem::kUpcaseBadSize);
  }
  // Taken over the bytes actually read, so a table cut short will usually be reported here too.
  if (TableChecksum(bytes) != entry.checksum) {
    problems_.Add(Problem::kUpcaseBadChecksum);
  }
  // Load replaces the mappings even when it returns false, so a faulty table is used as far as it
  // goes.
  if (!upcase_.Load(bytes)) {
    problems_.Add(Problem::kUpcaseBadSize);
  }
  return true;
}

bool Volume::ListDirectory(const DirectoryRef& dir,
                           const std::function<bool(const FileEntry&)>& visit,
                           DirectoryNotes* notes, std::string* error) {
  if (source_ == nullptr) {
    *error = "no volume open";
    return false;
  }
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  return exfat::ListDirectory(*source_, boot_, fat_, upcase_, dir, visit, notes, error);
}

// Works from the boot_ and fat_ that Open set up, so call it only after an Open that returned
// true.
StreamClusters Volume::ClustersOf(const FileEntry& entry, std::uint64_t maxClusters) {
  return StreamClustersOf(fat_, boot_, entry.firstCluster, entry.dataLength, entry.noFatChain,
                          maxClusters);
}

}  // namespace fatextents::exfat
