// The enumeration on the directory walk (src/treewalk), on the caller's
// thread: the walk takes the directories in its order and this file hands
// their entries to the callback depth first, each directory right after its
// entry, as a listing of the tree shows them. Its memory is the FAT copy, a
// bit per cluster and the listings of the directories on the way down.
#include "volumewide/entry_walk.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/vol_data.h"
#include "fatview/volume.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/short_name.h"
#include "platform/short_name_page.h"
#include "treewalk/tree_walk.h"
#include "volume/fat_table.h"
#include "volumewide/chain_claims.h"
#include "volumewide/handle_byte_source.h"

namespace fatextents {
namespace {

using treewalk::ChainPart;
using treewalk::ListedEntry;
using treewalk::Listing;
using treewalk::WalkedDirectory;

// FAT lookups of the view answered from the library's copy, so that the
// walk reads the FAT once. An entry past the copy reads as free: the
// directory's chain is broken there.
class CopyEntries final : public fatview::FatEntries {
 public:
  explicit CopyEntries(const FatFormat& format)
      : format_(format),
        bytes_(std::uint64_t{VolData.FatEntryCount} * (VolData.IsFAT32 != 0 ? 4u : 2u)) {}
  bool Entry(std::uint32_t cluster, std::uint32_t* value) override {
    const std::uint64_t offset = format_.offset(cluster);
    *value = offset + format_.span <= bytes_
                 ? format_.decode(cluster, VolData.pFatBuffer + static_cast<std::size_t>(offset))
                 : 0;
    return true;
  }

 private:
  const FatFormat& format_;
  std::uint64_t bytes_;
};

// A directory whose entries are being handed over: its listing, the next
// entry to hand over, and the length of its own paths.
struct Frame {
  std::uint32_t node = treewalk::kNoParent;
  std::size_t firstNode = 0;
  Listing listing;
  std::size_t next = 0;
  std::size_t shortLength = 0;
  std::size_t longLength = 0;
};

// A directory's chain as its entry's walk gave it: claimed when the walk
// takes the directory, handed over with the entry once it is listed.
struct TakenChain {
  std::uint32_t damage = 0;
  std::uint64_t clusters = 0;
  std::vector<FILE_LIST_ENTRY> runs;
};

class EntryWalk final : public treewalk::DirectoryListings, public treewalk::DirectoryVisitor {
 public:
  EntryWalk(char driveLetter, FATEXTENTS_ENTRY_CALLBACK callback, void* context)
      : callback_(callback),
        context_(context),
        source_(VolData.hVolume),
        fat_(VolData.pFatBuffer),
        hVolume_(VolData.hVolume),
        clusterLimit_(VolData.ClusterLimit) {
    shortPath_ = {driveLetter, ':'};
    longPath_ = shortPath_;
  }

  WalkEnd Run();

  // The listings: each directory listed when the walk takes it, as far as
  // its entry's chain goes.
  Listing* Prepared(std::uint32_t /*first*/) override { return nullptr; }
  void List(fatview::Volume& view, std::uint32_t first, const ChainPart& part,
            Listing& listing) override;
  bool ClaimsChains() const override { return true; }
  ChainPart ClaimChain(fatview::Volume& view, std::uint32_t start, std::uint64_t* claimed) override;

  // The visitor.
  void Enter(const WalkedDirectory& directory) override;
  void Entries(const WalkedDirectory& directory, std::size_t firstNode, Listing& listing) override;
  void Error(std::uint32_t /*node*/, std::string /*message*/) override {}
  bool Stopped() const override { return end_ != WalkEnd::kDone; }

 private:
  // Hands over the entries of the innermost directory up to end (an index
  // in its listing), each with its chain walked now.
  void HandOver(std::size_t end);
  // Makes the paths of the innermost directory's next entry and moves past it.
  const ListedEntry& Next();
  std::uint32_t Damage(const ListedEntry& entry, std::uint32_t chainDamage,
                       std::uint64_t clusters) const;
  void Deliver(const ListedEntry& entry, std::uint32_t damage,
               const std::vector<FILE_LIST_ENTRY>& runs);

  // The short-name code page, taken at the first 8.3 name past ASCII:
  // taking it may build its table through the system's converter.
  const fatview::CodePage& Page();

  FATEXTENTS_ENTRY_CALLBACK callback_;
  void* context_;
  HandleByteSource source_;
  const std::uint8_t* fat_;
  VolumeHandle hVolume_;
  std::uint32_t clusterLimit_;
  fatview::Volume view_;
  fatview::CodePage page_;
  bool havePage_ = false;
  std::unique_ptr<ChainClaims> claims_;
  WalkEnd end_ = WalkEnd::kDone;
  std::vector<Frame> frames_;  // the directories on the way down, the innermost last
  bool taking_ = false;        // a directory's entry waits for its listing
  TakenChain taken_;
  std::string shortPath_;
  std::string longPath_;
  std::string shortName_;
  std::vector<FILE_LIST_ENTRY> runs_;
  std::vector<std::uint32_t> list_;  // the borrowed FILE_LIST_HEADER and its records
};

const fatview::CodePage& EntryWalk::Page() {
  if (!havePage_) {
    havePage_ = true;
    if (!ShortNameCodePage(&page_)) {
      page_ = fatview::CodePage::Deferred(0);
    }
  }
  return page_;
}

void EntryWalk::List(fatview::Volume& view, std::uint32_t first, const ChainPart& part,
                     Listing& listing) {
  listing.part = part;
  const auto visit = [this, &listing](const fatview::DirEntry& e) {
    if (e.IsDotEntry() || e.IsVolumeLabel()) {
      return true;
    }
    std::string& names = listing.names;
    ListedEntry& item = listing.entries.emplace_back();
    listing.shortNames.append(reinterpret_cast<const char*>(e.name), kDirNameBytes);
    item.nameOffset = names.size();
    if (!e.longName.empty()) {
      names += e.longName;
    } else {
      // The 8.3 name as a system shows it (DirEntry::CaseFlaggedShortName),
      // made in place. Nearly every one is ASCII, UTF-8 as it stands.
      const std::size_t at = names.size();
      names += e.shortName;
      bool ascii = true;
      bool inExt = false;
      for (std::size_t i = at; i < names.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(names[i]);
        ascii = ascii && byte < 0x80;
        if ((e.ntCaseFlags & (inExt ? kNTResLowerExt : kNTResLowerBase)) != 0) {
          names[i] = static_cast<char>(AsciiLower(byte));
        }
        inExt = inExt || byte == '.';
      }
      if (!ascii) {
        const std::string shown = names.substr(at);
        names.resize(at);
        names += Page().DecodeToUtf8(shown);
      }
    }
    item.nameLength = static_cast<std::uint32_t>(names.size() - item.nameOffset);
    item.attributes = e.attributes;
    item.isDirectory = e.IsDirectory();
    item.size = item.isDirectory ? 0 : e.fileSize;
    item.firstCluster = e.firstCluster;
    if (item.isDirectory && item.firstCluster != 0) {
      listing.directories.push_back(static_cast<std::uint32_t>(listing.entries.size() - 1));
    }
    return true;
  };
  fatview::ListingOptions options;
  options.maxClusters = part.limited ? part.clusters : 0;
  listing.whole = view.ListDirectory(first, visit, nullptr, options);
  if (!listing.whole && view.lastFailure() == fatview::Failure::kRead) {
    end_ = WalkEnd::kFailed;
  }
}

ChainPart EntryWalk::ClaimChain(fatview::Volume& /*view*/, std::uint32_t start,
                                std::uint64_t* claimed) {
  taken_.damage = claims_->Walk(start, &taken_.runs, &taken_.clusters);
  *claimed = taken_.clusters;
  // Listed as far as the clusters given to its entry go, so that no cluster
  // is listed twice and no directory loop is followed; a FAT32 root whose
  // chain gives it nothing is listed as the FAT view finds it.
  const bool root = frames_.empty();
  const ChainPart part{!root || taken_.clusters > 0, static_cast<std::uint32_t>(taken_.clusters)};
  if (!root && taken_.clusters == 0) {
    // Not listed: its entry goes now.
    taking_ = false;
    const ListedEntry& entry = Next();
    Deliver(entry, Damage(entry, taken_.damage, 0), taken_.runs);
  }
  return part;
}

void EntryWalk::Enter(const WalkedDirectory& directory) {
  if (frames_.empty()) {
    return;  // the root, which has no entry
  }
  // The directories whose entries are all handed over are left, and the
  // entries before this directory's handed over.
  while (frames_.size() > 1 && frames_.back().node != directory.parent) {
    HandOver(frames_.back().listing.entries.size());
    if (Stopped()) {
      return;
    }
    frames_.pop_back();
  }
  HandOver(directory.node - frames_.back().firstNode);
  taking_ = !Stopped();
}

void EntryWalk::Entries(const WalkedDirectory& directory, std::size_t firstNode, Listing& listing) {
  if (Stopped()) {
    return;
  }
  Frame frame;
  if (taking_) {
    taking_ = false;
    const ListedEntry& entry = Next();
    std::uint32_t damage = Damage(entry, taken_.damage, taken_.clusters);
    if (!listing.whole) {
      damage |= FATEXTENTS_DAMAGE_UNLISTED;
    }
    Deliver(entry, damage, taken_.runs);
    if (Stopped()) {
      return;
    }
  }
  frame.node = directory.node;
  frame.firstNode = firstNode;
  frame.listing = std::move(listing);
  frame.shortLength = shortPath_.size();
  frame.longLength = longPath_.size();
  frames_.push_back(std::move(frame));
}

const ListedEntry& EntryWalk::Next() {
  Frame& frame = frames_.back();
  const std::size_t k = frame.next++;
  const ListedEntry& entry = frame.listing.entries[k];
  shortPath_.resize(frame.shortLength);
  longPath_.resize(frame.longLength);
  shortPath_ += '\\';
  FormatShortName(
      reinterpret_cast<const std::uint8_t*>(frame.listing.shortNames.data() + k * kDirNameBytes),
      &shortName_);
  shortPath_ += shortName_;
  longPath_ += '\\';
  longPath_.append(frame.listing.NameOf(entry));
  return entry;
}

void EntryWalk::HandOver(std::size_t end) {
  while (frames_.back().next < end && !Stopped()) {
    const ListedEntry& entry = Next();
    std::uint64_t clusters = 0;
    const std::uint32_t chainDamage = claims_->Walk(entry.firstCluster, &runs_, &clusters);
    std::uint32_t damage = Damage(entry, chainDamage, clusters);
    // A directory the walk does not take though its entry was given
    // clusters: its path is too long.
    if (entry.isDirectory && clusters > 0) {
      damage |= FATEXTENTS_DAMAGE_UNLISTED;
    }
    Deliver(entry, damage, runs_);
  }
}

std::uint32_t EntryWalk::Damage(const ListedEntry& entry, std::uint32_t chainDamage,
                                std::uint64_t clusters) const {
  std::uint32_t damage = chainDamage;
  if (entry.isDirectory) {
    if (entry.firstCluster == 0) {
      damage |= FATEXTENTS_DAMAGE_BROKEN;
    }
    return damage;
  }
  const auto clusterBytes = static_cast<std::uint64_t>(VolData.BytesPerSector) *
                            static_cast<std::uint64_t>(VolData.SectorsPerCluster);
  const std::uint64_t needed = (std::uint64_t{entry.size} + clusterBytes - 1) / clusterBytes;
  if (clusters < needed) {
    damage |= FATEXTENTS_DAMAGE_SHORT;
  } else if (clusters > needed) {
    damage |= FATEXTENTS_DAMAGE_LONG;
  }
  return damage;
}

void EntryWalk::Deliver(const ListedEntry& item, std::uint32_t damage,
                        const std::vector<FILE_LIST_ENTRY>& runs) {
  list_.assign(2 + 2 * runs.size(), 0);
  list_[1] = static_cast<std::uint32_t>(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    list_[2 + 2 * i] = runs[i].StartCluster;
    list_[3 + 2 * i] = runs[i].ClusterCount;
  }
  FATEXTENTS_ENTRY entry{};
  entry.Size = sizeof entry;
  entry.IsDirectory = item.isDirectory ? 1 : 0;
  entry.ShortPath = shortPath_.c_str();
  entry.LongPath = longPath_.c_str();
  entry.Attributes = item.attributes;
  entry.FileSize = item.size;
  entry.FirstCluster = item.firstCluster;
  entry.Damage = damage;
  entry.Runs = reinterpret_cast<const FILE_LIST_HEADER*>(list_.data());
  if (callback_(&entry, context_) == 0) {
    end_ = WalkEnd::kStopped;
  } else if (VolData.pFatBuffer != fat_ || VolData.hVolume != hVolume_ ||
             VolData.ClusterLimit != clusterLimit_) {
    // A callback that closed the volume (or opened another) took the FAT
    // copy and the handle the walk reads: it ends here.
    end_ = WalkEnd::kFailed;
  }
}

WalkEnd EntryWalk::Run() {
  if (ReadInvalidFAT(nullptr) == 0 || !view_.Open(source_, nullptr)) {
    return WalkEnd::kFailed;
  }
  fat_ = VolData.pFatBuffer;
  CopyEntries entries(view_.geometry().Format());
  view_.UseFatEntries(&entries);
  claims_ = std::make_unique<ChainClaims>();
  // The walk's own limit on paths is the system's; the host takes paths of
  // any length.
  treewalk::WalkDirectories(view_, *this, *this, {},
                            treewalk::WalkLimits{.maxPathBytes = 0xFFFFFFFFu});
  while (!frames_.empty() && !Stopped()) {
    HandOver(frames_.back().listing.entries.size());
    frames_.pop_back();
  }
  return end_;
}

}  // namespace

WalkEnd WalkEntries(char driveLetter, FATEXTENTS_ENTRY_CALLBACK callback, void* context) {
  EntryWalk walk(driveLetter, callback, context);
  return walk.Run();
}

}  // namespace fatextents
