// Listing exFAT directories for the walk, one at a time or ahead of it.
#include "walk/exfat_listings.h"

#include <utility>

#include "model/cluster_bits.h"
#include "parallel/work_queue.h"

namespace fatextents::tool {

namespace {

// The File entry's attributes and times as `files` shows them: each
// timestamp the FAT time in its low half and the FAT date in its high one.
EntryStamps StampsOf(const exfat::FileEntry& entry) {
  const exfat::Timestamps& t = entry.times;
  EntryStamps s;
  s.exFat = true;
  s.attributes = static_cast<std::uint8_t>(entry.attributes & 0xFFu);
  s.createdTenth = t.create10msIncrement;
  s.createdTime = static_cast<std::uint16_t>(t.create & 0xFFFFu);
  s.createdDate = static_cast<std::uint16_t>(t.create >> 16);
  s.modifiedTenth = t.lastModified10msIncrement;
  s.modifiedTime = static_cast<std::uint16_t>(t.lastModified & 0xFFFFu);
  s.modifiedDate = static_cast<std::uint16_t>(t.lastModified >> 16);
  s.accessedTime = static_cast<std::uint16_t>(t.lastAccessed & 0xFFFFu);
  s.accessedDate = static_cast<std::uint16_t>(t.lastAccessed >> 16);
  s.createdUtcOffset = t.createUtcOffset;
  s.modifiedUtcOffset = t.lastModifiedUtcOffset;
  s.accessedUtcOffset = t.lastAccessedUtcOffset;
  return s;
}

// Claims the clusters dir's listing reads, as its chain (read through fat)
// or its run gives them, up to the most a directory may have; false, and
// the directory left to the walk, at the first one claimed before.
bool ClaimDirectory(const exfat::BootRegion& boot, exfat::FatReader& fat,
                    const exfat::DirectoryRef& dir, ClusterBits& claimed) {
  const std::uint64_t cap = boot.ClustersFor(exfat::kMaxDirectoryBytes) + 1;
  std::uint32_t c = dir.firstCluster;
  if (!boot.IsValidCluster(c)) {
    return false;
  }
  const std::uint64_t count = dir.isRoot ? cap : std::min(cap, boot.ClustersFor(dir.dataLength));
  for (std::uint64_t i = 0; i < count && boot.IsValidCluster(c); ++i) {
    if (!claimed.ClaimAtomically(c)) {
      return false;
    }
    std::uint32_t next = 0;
    c = dir.noFatChain ? c + 1 : (fat.Entry(c, &next) ? next : 0);
  }
  return true;
}

}  // namespace

void ListExFatDirectory(fatview::ByteSource& source, const exfat::BootRegion& boot,
                        exfat::FatReader& fat, const exfat::UpcaseTable& upcase,
                        const exfat::DirectoryRef& dir, DirectoryListing* out) {
  out->ref = dir;
  out->listed = true;
  out->names.clear();
  out->units.clear();
  out->sets.clear();
  out->reason.clear();
  exfat::DirectoryNotes notes;
  out->whole = exfat::ListDirectory(
      source, boot, fat, upcase, dir,
      [out](const exfat::FileEntry& entry) {
        // Filled in place: a set a file, each copied once. The units are
        // read only for a lossy name, so an ASCII one's are not filled.
        ListedSet& set = out->sets.emplace_back();
        set.problems = entry.problems;
        set.dataLength = entry.dataLength;
        set.firstCluster = entry.firstCluster;
        set.nameOffset = static_cast<std::uint32_t>(out->names.size());
        set.nameLength = static_cast<std::uint32_t>(entry.name.size());
        set.attributes = entry.attributes;
        set.stamps = StampsOf(entry);
        set.noFatChain = entry.noFatChain;
        set.usable = entry.usable;
        set.lossy = entry.nameLossy;
        out->names.append(entry.name);
        if (entry.nameLossy) {
          set.unitsOffset = static_cast<std::uint32_t>(out->units.size());
          set.unitsLength = static_cast<std::uint32_t>(entry.nameUnits.size());
          out->units.insert(out->units.end(), entry.nameUnits.begin(), entry.nameUnits.end());
        }
        return true;
      },
      &notes, &out->reason, {.asciiNameUnits = false});
  out->problems = notes.problems;
  out->clusters = notes.clusters.clusters;
}

void ExFatListings::ListAhead(exfat::Volume& volume, fatview::ByteSource& source,
                              unsigned workers) {
  if (workers <= 1) {
    return;
  }
  const exfat::BootRegion& boot = volume.boot();
  ClusterBits claimed(std::size_t{boot.clusterCount} + 2);
  // Each directory found gets its listing's slot when it is queued (under
  // the queue's lock); a deque's elements stay where they are as it grows.
  struct Item {
    exfat::DirectoryRef ref;
    DirectoryListing* listing = nullptr;
  };
  listings_.emplace_back();
  std::vector<Item> first = {{volume.Root(), &listings_.back()}};
  WorkQueue<Item> queue(std::move(first));
  queue.Run(
      workers, 4,
      [&](unsigned /*worker*/) {
        exfat::FatReader reader;
        reader.Reset(&source, boot);
        return [&, reader](Item& item, std::vector<Item>& found) mutable {
          if (!ClaimDirectory(boot, reader, item.ref, claimed)) {
            return;
          }
          ListExFatDirectory(source, boot, reader, volume.upcase(), item.ref, item.listing);
          for (const ListedSet& set : item.listing->sets) {
            if (set.usable && set.IsDirectory() && boot.IsValidCluster(set.firstCluster)) {
              found.push_back({set.Ref(), nullptr});
            }
          }
        };
      },
      [&](Item& item) {
        listings_.emplace_back();
        item.listing = &listings_.back();
        return true;
      });
  for (std::size_t k = 0; k < listings_.size(); ++k) {
    if (listings_[k].listed) {
      byFirstCluster_.emplace(listings_[k].ref.firstCluster, k);
      sets_ += listings_[k].sets.size();
    }
  }
}

DirectoryListing* ExFatListings::Find(const exfat::DirectoryRef& dir) {
  const auto found = byFirstCluster_.find(dir.firstCluster);
  if (found == byFirstCluster_.end()) {
    return nullptr;
  }
  DirectoryListing& listing = listings_[found->second];
  const exfat::DirectoryRef& ref = listing.ref;
  const bool same =
      ref.isRoot == dir.isRoot &&
      (dir.isRoot || (ref.dataLength == dir.dataLength && ref.noFatChain == dir.noFatChain));
  return same ? &listing : nullptr;
}

}  // namespace fatextents::tool
