// The listings of an exFAT volume's directories for the walk of
// exfat_model.h, as the walk takes them: each File entry set cut down to what
// the model needs, the names in one string per directory. Listed one at a
// time when the walk comes to a directory, or ahead of it on a few threads
// (ListAhead), a directory found leading to the next: the decoding of entry sets
// (two checksums, one step per byte) is most of a walk's work.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exfat/volume.h"
#include "ondisk/entry_stamps.h"

namespace fatextents::tool {

// One File entry set in use.
struct ListedSet {
  exfat::Problems problems;
  std::uint64_t dataLength = 0;
  std::uint32_t firstCluster = 0;
  std::uint32_t nameOffset = 0;  // in DirectoryListing::names
  std::uint32_t nameLength = 0;
  // The name's units as stored, when they did not decode whole.
  std::uint32_t unitsOffset = 0;  // in DirectoryListing::units
  std::uint32_t unitsLength = 0;
  std::uint16_t attributes = 0;
  EntryStamps stamps;  // the File entry's attributes (low byte) and times
  bool noFatChain = false;
  bool usable = true;
  bool lossy = false;

  bool IsDirectory() const { return (attributes & exfat::kAttrDirectory) != 0; }
  exfat::DirectoryRef Ref() const { return {firstCluster, dataLength, noFatChain, false}; }
};

struct DirectoryListing {
  exfat::DirectoryRef ref;
  bool listed = false;  // false: not listed (ahead)
  bool whole = true;    // false: a read failed, reason says which
  std::string reason;
  exfat::Problems problems;    // the listing's own (its chain's among them)
  std::uint64_t clusters = 0;  // the directory's clusters read
  std::string names;
  std::vector<std::uint16_t> units;
  std::vector<ListedSet> sets;

  std::string_view NameOf(const ListedSet& set) const {
    return std::string_view(names).substr(set.nameOffset, set.nameLength);
  }
};

// Lists dir into *out with fat (which is then the caller's only).
void ListExFatDirectory(fatview::ByteSource& source, const exfat::BootRegion& boot,
                        exfat::FatReader& fat, const exfat::UpcaseTable& upcase,
                        const exfat::DirectoryRef& dir, DirectoryListing* out);

class ExFatListings {
 public:
  // Lists every directory reached from the root ahead of the walk, on up
  // to workers threads (WorkQueue) (source must allow
  // reads from several at once); each cluster of a directory is listed at most once: a directory
  // whose clusters are another's listed ahead, or that comes back to its own, is left to the walk,
  // which decides what becomes of it. Nothing is listed when workers is 1.
  void ListAhead(exfat::Volume& volume, fatview::ByteSource& source, unsigned workers);

  // The listing made ahead of dir; null when there is none. The walk takes
  // what it keeps of it (its names).
  DirectoryListing* Find(const exfat::DirectoryRef& dir);

  // The entry sets listed ahead, in all, and the directories they are in.
  std::size_t sets() const { return sets_; }
  std::size_t directories() const { return byFirstCluster_.size(); }

 private:
  std::deque<DirectoryListing> listings_;
  std::unordered_map<std::uint32_t, std::size_t> byFirstCluster_;
  std::size_t sets_ = 0;
};

}  // namespace fatextents::tool
