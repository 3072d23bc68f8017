// The enumeration: an explicit stack of listed directories, so that the
// walk's depth costs heap, not stack, and its memory is the FAT copy, a bit
// per cluster and the listings of the directories on the way down.
#include "volumewide/entry_walk.h"

#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatview/volume.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/short_name.h"
#include "platform/short_name_page.h"
#include "volume/fat_table.h"
#include "volumewide/chain_claims.h"
#include "volumewide/handle_byte_source.h"

namespace fatextents {
namespace {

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

// An entry of a listed directory; its names lie in the frame's text.
struct Item {
  std::uint32_t shortStart = 0;
  std::uint32_t shortLength = 0;
  std::uint32_t longStart = 0;
  std::uint32_t longLength = 0;  // UTF-8
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  std::uint32_t firstCluster = 0;
};

// One listed directory: its entries and their names in one block, the next
// one to hand over, and the length of its own paths.
struct Frame {
  std::vector<Item> items;
  std::string names;
  std::size_t next = 0;
  std::size_t shortLength = 0;
  std::size_t longLength = 0;
};

enum class Listed { kWhole, kPart, kUnreadable };

class EntryWalk {
 public:
  EntryWalk(char driveLetter, FATEXTENTS_ENTRY_CALLBACK callback, void* context)
      : callback_(callback), context_(context), source_(VolData.hVolume) {
    shortPath_ = {driveLetter, ':'};
    longPath_ = shortPath_;
  }

  WalkEnd Run();

 private:
  Listed List(std::uint32_t firstCluster, std::uint64_t maxClusters, Frame* frame);
  std::uint32_t Damage(const Item& item, std::uint32_t chainDamage, std::uint64_t clusters) const;
  bool Deliver(const Item& item, std::uint32_t damage);

  FATEXTENTS_ENTRY_CALLBACK callback_;
  void* context_;
  HandleByteSource source_;
  fatview::Volume view_;
  // The short-name code page, taken at the first 8.3 name past ASCII:
  // taking it may build its table through the system's converter.
  const fatview::CodePage& Page();
  fatview::CodePage page_;
  bool havePage_ = false;
  std::string shortPath_;
  std::string longPath_;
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

Listed EntryWalk::List(std::uint32_t firstCluster, std::uint64_t maxClusters, Frame* frame) {
  const auto visit = [this, frame](const fatview::DirEntry& e) {
    if (e.IsDotEntry() || e.IsVolumeLabel()) {
      return true;
    }
    Item item;
    std::string& names = frame->names;
    item.shortStart = static_cast<std::uint32_t>(names.size());
    item.shortLength = static_cast<std::uint32_t>(e.shortName.size());
    names += e.shortName;
    item.longStart = static_cast<std::uint32_t>(names.size());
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
    item.longLength = static_cast<std::uint32_t>(names.size() - item.longStart);
    item.attributes = e.attributes;
    item.size = e.IsDirectory() ? 0 : e.fileSize;
    item.firstCluster = e.firstCluster;
    frame->items.push_back(item);
    return true;
  };
  fatview::ListingOptions options;
  options.maxClusters = maxClusters;
  if (view_.ListDirectory(firstCluster, visit, nullptr, options)) {
    return Listed::kWhole;
  }
  return view_.lastFailure() == fatview::Failure::kRead ? Listed::kUnreadable : Listed::kPart;
}

std::uint32_t EntryWalk::Damage(const Item& item, std::uint32_t chainDamage,
                                std::uint64_t clusters) const {
  std::uint32_t damage = chainDamage;
  if ((item.attributes & kAttrDirectory) != 0) {
    if (item.firstCluster == 0) {
      damage |= FATEXTENTS_DAMAGE_BROKEN;
    }
    return damage;
  }
  const auto clusterBytes = static_cast<std::uint64_t>(VolData.BytesPerSector) *
                            static_cast<std::uint64_t>(VolData.SectorsPerCluster);
  const std::uint64_t needed = (std::uint64_t{item.size} + clusterBytes - 1) / clusterBytes;
  if (clusters < needed) {
    damage |= FATEXTENTS_DAMAGE_SHORT;
  } else if (clusters > needed) {
    damage |= FATEXTENTS_DAMAGE_LONG;
  }
  return damage;
}

bool EntryWalk::Deliver(const Item& item, std::uint32_t damage) {
  list_.assign(2 + 2 * runs_.size(), 0);
  list_[1] = static_cast<std::uint32_t>(runs_.size());
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    list_[2 + 2 * i] = runs_[i].StartCluster;
    list_[3 + 2 * i] = runs_[i].ClusterCount;
  }
  FATEXTENTS_ENTRY entry{};
  entry.Size = sizeof entry;
  entry.IsDirectory = (item.attributes & kAttrDirectory) != 0 ? 1 : 0;
  entry.ShortPath = shortPath_.c_str();
  entry.LongPath = longPath_.c_str();
  entry.Attributes = item.attributes;
  entry.FileSize = item.size;
  entry.FirstCluster = item.firstCluster;
  entry.Damage = damage;
  entry.Runs = reinterpret_cast<const FILE_LIST_HEADER*>(list_.data());
  return callback_(&entry, context_) != 0;
}

WalkEnd EntryWalk::Run() {
  if (ReadInvalidFAT(nullptr) == 0 || !view_.Open(source_, nullptr)) {
    return WalkEnd::kFailed;
  }
  const std::uint8_t* const fat = VolData.pFatBuffer;
  const VolumeHandle hVolume = VolData.hVolume;
  const std::uint32_t clusterLimit = VolData.ClusterLimit;
  CopyEntries entries(view_.geometry().Format());
  view_.UseFatEntries(&entries);
  ChainClaims claims;

  // The FAT32 root's chain is claimed first: an entry that runs into it is
  // cross-linked.
  std::uint64_t rootClusters = 0;
  if (VolData.IsFAT32 != 0) {
    claims.Walk(VolData.RootCluster, &runs_, &rootClusters);
  }
  std::vector<Frame> stack(1);
  stack.back().shortLength = shortPath_.size();
  stack.back().longLength = longPath_.size();
  if (List(0, rootClusters, &stack.back()) == Listed::kUnreadable) {
    return WalkEnd::kFailed;
  }
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.items.size()) {
      stack.pop_back();
      continue;
    }
    const Item& item = frame.items[frame.next++];
    shortPath_.resize(frame.shortLength);
    longPath_.resize(frame.longLength);
    shortPath_ += '\\';
    shortPath_.append(frame.names, item.shortStart, item.shortLength);
    longPath_ += '\\';
    longPath_.append(frame.names, item.longStart, item.longLength);

    std::uint64_t clusters = 0;
    const std::uint32_t chainDamage = claims.Walk(item.firstCluster, &runs_, &clusters);
    std::uint32_t damage = Damage(item, chainDamage, clusters);
    // A directory is listed as far as the clusters given to it go, so that
    // no cluster is listed twice and no directory loop is followed.
    Frame inner;
    const bool descend = (item.attributes & kAttrDirectory) != 0 && clusters > 0;
    if (descend) {
      inner.shortLength = shortPath_.size();
      inner.longLength = longPath_.size();
      const Listed listed = List(item.firstCluster, clusters, &inner);
      if (listed == Listed::kUnreadable) {
        return WalkEnd::kFailed;
      }
      if (listed == Listed::kPart) {
        damage |= FATEXTENTS_DAMAGE_UNLISTED;
      }
    }
    if (!Deliver(item, damage)) {
      return WalkEnd::kStopped;
    }
    // A callback that closed the volume (or opened another) took the FAT
    // copy and the handle the walk reads: it ends here.
    if (VolData.pFatBuffer != fat || VolData.hVolume != hVolume ||
        VolData.ClusterLimit != clusterLimit) {
      return WalkEnd::kFailed;
    }
    if (descend) {
      stack.push_back(std::move(inner));  // frame is not used past this point
    }
  }
  return WalkEnd::kDone;
}

}  // namespace

WalkEnd WalkEntries(char driveLetter, FATEXTENTS_ENTRY_CALLBACK callback, void* context) {
  EntryWalk walk(driveLetter, callback, context);
  return walk.Run();
}

}  // namespace fatextents
