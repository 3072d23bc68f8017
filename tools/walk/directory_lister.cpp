// Listing a directory of a volume.
#include "walk/directory_lister.h"

#include <bit>
#include <utility>

#include "walk/entry_names.h"

namespace fatextents::tool {

// Decodes one directory into a Listing and reports the clusters to follow and those accounted for.
// Prepare has to come before ListOne and keeps only a pointer to the code page, which must
// therefore outlive the listing calls. ListOne changes nothing in the lister: its results go to
// the caller's listing, found and done.
void DirectoryLister::Prepare(const fatview::Volume& view, const fatview::CodePage& codePage) {
  codePage_ = &codePage;
  // Cluster sizes are powers of two, so a shift stands for a division per
  // file.
  clusterShift_ = static_cast<std::uint32_t>(std::countr_zero(view.geometry().ClusterBytes()));
}

void DirectoryLister::ListOne(fatview::Volume& view, std::uint32_t first, const ChainPart& part,
                              Listing& listing, std::vector<std::uint32_t>& found,
                              std::uint64_t& done) const {
  const std::uint64_t clusterBytes = std::uint64_t{1} << clusterShift_;
  listing.part = part;
  if (part.limited && part.clusters == 0) {
    return;  // inside another directory's chain: nothing of it to read
  }
  fatview::ListingOptions options;
  // An unlimited part passes 0, so a limited part of 0 clusters has to return above.
  options.maxClusters = part.limited ? part.clusters : 0;
  options.visitFree = listDeleted_;
  std::string raw;
  listing.whole = view.ListDirectory(
      first,
      [&](const fatview::DirEntry& entry) {
        if (entry.IsDotEntry() || entry.IsVolumeLabel()) {
          return true;
        }
        ListedEntry& listed = listing.entries.emplace_back();
        // An offset, not a pointer, because names may move as it grows; the length follows once
        // the name is appended.
        listed.nameOffset = listing.names.size();
        if (!AppendEntryName(entry, *codePage_, &listing.names, &raw)) {
          listing.rawNames.emplace_back(static_cast<std::uint32_t>(listing.entries.size() - 1),
                                        std::move(raw));
        }
        listed.nameLength = static_cast<std::uint32_t>(listing.names.size() - listed.nameOffset);
        if (keepShortNames_) {
          // Added for each entry recorded, so these fixed-size names stay in step with entries.
          listing.shortNames.append(reinterpret_cast<const char*>(entry.name), kDirNameBytes);
        }
        if (keepStamps_) {
          listing.stamps.push_back(entry.stamps);
        }
        listed.firstCluster = entry.firstCluster;
        listed.size = entry.fileSize;
        listed.isDirectory = entry.IsDirectory();
        listed.deleted = entry.free;
        if (entry.free) {
          return true;  // its clusters are no longer its own
        }
        if (listed.isDirectory) {
          ++done;
          // A directory without a first cluster still counts in done but gives nothing to follow.
          if (entry.firstCluster != 0) {
            found.push_back(entry.firstCluster);
            listing.directories.push_back(static_cast<std::uint32_t>(listing.entries.size() - 1));
          }
        } else {
          // Rounds up to whole clusters: 10,000 bytes in 4,096-byte clusters give 14,095 >> 12 =
          // 3, and an empty file gives 0. The 64-bit clusterBytes keeps the sum from wrapping for
          // sizes near 4 GiB.
          done += (entry.fileSize + clusterBytes - 1) >> clusterShift_;
        }
        return true;
      },
      &listing.reason, options);
  listing.entries.shrink_to_fit();
  listing.names.shrink_to_fit();
  listing.directories.shrink_to_fit();
}

}  // namespace fatextents::tool
