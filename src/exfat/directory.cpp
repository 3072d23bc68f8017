// The directory walk: one entry at a time, a set gathered from the entries
// that follow its primary while they are secondaries in use; whatever else
// comes (an unused slot, another primary, the end) ends the set and is
// read again as itself, so a set cut short costs no neighbour.
#include "exfat/directory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "exfat/checksums.h"
#include "exfat/lane_sums.h"
#include "exfat/stream_reader.h"
#include "ondisk/byte_order.h"

namespace fatextents::exfat {
namespace {

// Entries one at a time from a directory's stream, with one entry of
// look-back: the entry that ended a set is read again. Each is handed out
// where the reader's piece holds it, not copied: an entry held back lies in
// the piece still, as no piece is read before it is handed out again.
class EntryCursor {
 public:
  explicit EntryCursor(StreamReader& reader) : reader_(reader) {}

  // The next entry's 32 bytes, valid until the next call. False at the
  // stream's end or on a failed read (failed() says which).
  bool Next(const std::uint8_t** entry) {
    if (held_) {
      held_ = false;
      *entry = last_;
      return true;
    }
    if (offset_ + kEntryBytes > piece_.size()) {
      // Pieces hold whole entries but perhaps the last: a directory
      // length that is not a multiple of 32 leaves a tail that is none.
      if (!reader_.Next(&piece_)) {
        failed_ = true;
        return false;
      }
      offset_ = 0;
      if (piece_.size() < kEntryBytes) {
        return false;
      }
    }
    last_ = piece_.data() + offset_;
    offset_ += kEntryBytes;
    ++read_;
    *entry = last_;
    return true;
  }
  // Hands the last entry out again at the next call.
  void Hold() { held_ = true; }
  bool failed() const { return failed_; }
  std::uint64_t read() const { return read_; }

 private:
  StreamReader& reader_;
  std::span<const std::uint8_t> piece_;
  std::size_t offset_ = 0;
  const std::uint8_t* last_ = nullptr;
  bool held_ = false;
  bool failed_ = false;
  std::uint64_t read_ = 0;
};

bool IsInUseSecondary(std::uint8_t type) {
  return (type & (kTypeInUse | kTypeCategorySecondary)) == (kTypeInUse | kTypeCategorySecondary);
}

// The directory's clusters and the bytes of them to read.
std::uint64_t DirectoryClusters(FatReader& fat, const BootRegion& boot, const DirectoryRef& dir,
                                DirectoryNotes* notes) {
  const std::uint64_t capClusters = boot.ClustersFor(kMaxDirectoryBytes);
  if (dir.isRoot) {
    notes->clusters = ChainClusters(fat, boot, dir.firstCluster, kChainLength, capClusters + 1);
  } else {
    notes->clusters = StreamClustersOf(fat, boot, dir.firstCluster, dir.dataLength, dir.noFatChain,
                                       capClusters + 1);
  }
  std::uint64_t bytes = notes->clusters.clusters << boot.ClusterShift();
  if (!dir.isRoot) {
    bytes = std::min(bytes, dir.dataLength);
  }
  if (bytes > kMaxDirectoryBytes) {
    notes->problems.Add(Problem::kDirectoryTooLarge);
    bytes = kMaxDirectoryBytes;
  }
  notes->problems.Add(notes->clusters.problems);
  return bytes;
}

void NoteRootEntry(const std::uint8_t* e, std::uint64_t index, const DirectoryRef& dir,
                   DirectoryNotes* notes) {
  if (!dir.isRoot) {
    notes->problems.Add(Problem::kRootEntryOutsideRoot);
    return;
  }
  const std::uint8_t type = e[kEntryType];
  if (type == kTypeVolumeLabel) {
    const std::uint32_t count = std::min<std::uint32_t>(e[kCharacterCount], kMaxLabelUnits);
    if (e[kCharacterCount] > kMaxLabelUnits) {
      notes->problems.Add(Problem::kLabelBadLength);
    }
    std::vector<std::uint16_t> units;
    for (std::uint32_t i = 0; i < count; ++i) {
      units.push_back(LoadLe16(e + kVolumeLabelText + std::size_t{2} * i));
    }
    notes->labels.push_back(std::move(units));
    return;
  }
  TableEntry table;
  table.firstCluster = LoadLe32(e + kEntryFirstCluster);
  table.dataLength = LoadLe64(e + kEntryDataLength);
  table.entryIndex = index;
  if (type == kTypeAllocationBitmap) {
    table.flags = e[kBitmapFlags];
    notes->bitmaps.push_back(table);
  } else {
    table.checksum = LoadLe32(e + kTableChecksum);
    notes->upcaseTables.push_back(table);
  }
}

}  // namespace

bool ListDirectory(fatview::ByteSource& source, const BootRegion& boot, FatReader& fat,
                   const UpcaseTable& upcase, const DirectoryRef& dir,
                   const std::function<bool(const FileEntry&)>& visit, DirectoryNotes* notes,
                   std::string* error, const ListingOptions& options) {
  *notes = DirectoryNotes{};
  const std::uint64_t bytes = DirectoryClusters(fat, boot, dir, notes);
  StreamReader reader(source, boot, notes->clusters.runs, bytes);
  EntryCursor cursor(reader);
  constexpr std::size_t kSetBytes = std::size_t{kMaxFileSecondaries + 1} * kEntryBytes;
  // File sets wait here, up to kChecksumLanes of them, to have their
  // checksums and name hashes worked out side by side; they are decoded and
  // visited before anything else in the directory is noted, so that what a
  // listing stopped by visit has noted is what it had read up to that set.
  struct WaitingSet {
    std::array<std::uint8_t, kSetBytes> bytes;
    std::size_t kept = 0;
    std::uint32_t found = 0;
    std::uint64_t index = 0;
    std::uint64_t readAfter = 0;  // the cursor's count after the set
  };
  std::array<WaitingSet, kChecksumLanes> waiting;
  std::size_t waitingCount = 0;
  // The waiting sets' names up-cased as their hashes take them.
  std::array<std::array<std::uint8_t, kNameHashBytesRoom>, kChecksumLanes> names;
  FileEntry file;
  bool stopped = false;
  std::uint64_t readAtStop = 0;
  const auto visitWaiting = [&] {
    if (waitingCount == 0) {
      return;
    }
    // Each array written as far as it is read (not cleared whole: this is
    // every 32 sets of a listing).
    std::array<std::span<const std::uint8_t>, kChecksumLanes> sets;
    std::array<std::uint16_t, kChecksumLanes> sums;
    // The names whose hash is checked, side by side (a name that is not
    // would leave the lanes no common length).
    std::array<const std::uint8_t*, kChecksumLanes> strings;
    std::array<std::size_t, kChecksumLanes> lengths;
    std::array<std::uint16_t, kChecksumLanes> hashes;
    std::array<const std::uint16_t*, kChecksumLanes> hashOf;
    std::size_t hashing = 0;
    for (std::size_t k = 0; k < waitingCount; ++k) {
      sets[k] =
          std::span<const std::uint8_t>(waiting[k].bytes.data(), waiting[k].kept * kEntryBytes);
      const std::size_t nameBytes = NameHashBytes(sets[k], upcase, names[hashing].data());
      hashOf[k] = nullptr;
      if (nameBytes > 0) {
        strings[hashing] = names[hashing].data();
        lengths[hashing] = nameBytes;
        hashes[hashing] = 0;
        hashOf[k] = &hashes[hashing];
        ++hashing;
      }
    }
    SetChecksums(sets.data(), waitingCount, sums.data());
    if (hashing > 0) {
      Ror16AddMany(strings.data(), lengths.data(), hashing, hashes.data());
    }
    for (std::size_t k = 0; k < waitingCount && !stopped; ++k) {
      DecodeFileSet(sets[k], waiting[k].found, boot, upcase, &file, &sums[k], hashOf[k],
                    options.asciiNameUnits);
      file.entryIndex = waiting[k].index;
      if (!visit(file)) {
        stopped = true;
        readAtStop = waiting[k].readAfter;
      }
    }
    waitingCount = 0;
  };
  const std::uint8_t* e = nullptr;
  while (!stopped && cursor.Next(&e)) {
    const std::uint8_t type = e[kEntryType];
    const std::uint64_t index = cursor.read() - 1;
    if ((type & kTypeInUse) == 0 && type != kEntryEndOfDirectory) {
      continue;  // deleted or unused
    }
    if (type != kTypeFile || !options.decodeFiles) {
      visitWaiting();
      if (stopped) {
        break;
      }
    }
    if (type == kEntryEndOfDirectory) {
      notes->endSeen = true;
      break;
    }
    if ((type & kTypeInUse) == 0) {
      continue;  // deleted or unused
    }
    if (type == kEntryInvalid) {
      notes->problems.Add(Problem::kInvalidEntry);
      continue;
    }
    if ((type & kTypeCategorySecondary) != 0) {
      notes->problems.Add(Problem::kOrphanSecondary);
      continue;
    }
    if (type == kTypeAllocationBitmap || type == kTypeUpcaseTable || type == kTypeVolumeLabel) {
      // Byte 1 of these is no SecondaryCount: they stand alone.
      NoteRootEntry(e, index, dir, notes);
      continue;
    }
    // A set: its secondaries follow while they are in use, at most the
    // primary's SecondaryCount of them (the first 18 kept).
    const std::uint32_t count = e[kSecondaryCount];
    std::uint8_t* const set = waiting[waitingCount].bytes.data();
    std::memcpy(set, e, kEntryBytes);
    std::size_t kept = 1;
    std::uint32_t found = 0;
    while (found < count) {
      const std::uint8_t* s = nullptr;
      if (!cursor.Next(&s)) {
        break;
      }
      if (!IsInUseSecondary(s[kEntryType])) {
        cursor.Hold();
        break;
      }
      if (kept <= kMaxFileSecondaries) {
        std::memcpy(set + kept * kEntryBytes, s, kEntryBytes);
        ++kept;
      }
      ++found;
    }
    if (type == kTypeFile) {
      if (!options.decodeFiles) {
        continue;
      }
      WaitingSet& w = waiting[waitingCount++];
      w.kept = kept;
      w.found = found;
      w.index = index;
      w.readAfter = cursor.read();
      if (waitingCount == kChecksumLanes) {
        visitWaiting();
      }
    } else if ((type & kTypeImportanceBenign) == 0) {
      notes->problems.Add(Problem::kUnknownCriticalPrimary);
    }
    // A benign primary (a Volume GUID, one this reader does not know) is
    // skipped with its secondaries.
  }
  visitWaiting();
  notes->entriesRead = stopped ? readAtStop : cursor.read();
  if (cursor.failed() && !stopped) {
    *error = "directory cluster unreadable";
    return false;
  }
  if (!notes->endSeen && !stopped) {
    notes->problems.Add(Problem::kNoEndOfDirectory);
  }
  return true;
}

}  // namespace fatextents::exfat
