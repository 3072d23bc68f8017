// Directory listing of the read-only volume view: the root region or chain,
// subdirectory chains, and the assembly of VFAT long names.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "platform/posix/fat_view.h"
#include "ondisk/byte_order.h"

namespace fatextents::fatview {
namespace {

constexpr std::size_t kEntrySize = 32;
// Most bytes of consecutive directory clusters read with one read.
constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;

// Short directory entry fields.
constexpr std::size_t kDirName = 0;
constexpr std::size_t kDirAttr = 11;
constexpr std::size_t kDirNtRes = 12;
constexpr std::size_t kDirFstClusHi = 20;
constexpr std::size_t kDirFstClusLo = 26;
constexpr std::size_t kDirFileSize = 28;

// Long-name entry fields. A piece holds 13 UTF-16 units: 5 at LDIR_Name1,
// 6 at LDIR_Name2 and 2 at LDIR_Name3.
constexpr std::size_t kLdirOrd = 0;
constexpr std::size_t kLdirName1 = 1;
constexpr std::size_t kLdirType = 12;
constexpr std::size_t kLdirChksum = 13;
constexpr std::size_t kLdirName2 = 14;
constexpr std::size_t kLdirName3 = 28;
constexpr std::uint8_t kLastLongEntry = 0x40;
constexpr std::uint8_t kOrdinalMask = 0x1F;
constexpr std::size_t kUnitsPerPiece = 13;
// 255 characters and a terminator need 20 pieces.
constexpr std::uint8_t kMaxPieces = 20;

constexpr std::uint8_t kAttrLongName = 0x0F;
constexpr std::uint8_t kAttrLongNameMask = 0x3F;
constexpr std::uint8_t kEndOfDirectory = 0x00;
constexpr std::uint8_t kFreeEntry = 0xE5;
constexpr std::uint8_t kKanjiE5 = 0x05;  // a first name byte 0xE5 stored as 0x05
constexpr std::uint8_t kNtLowerBase = 0x08;
constexpr std::uint8_t kNtLowerExt = 0x10;

// Writes cp as UTF-8 at out, which has room for 4 bytes; returns the end.
char* PutUtf8(char* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Collects the long-name entries that precede a short entry. They are stored
// last piece first with falling ordinals; a sequence is kept only when every
// piece came in order with the same checksum and that checksum is the short
// entry's. Anything else (a gap, a repeat, a free entry in between, a
// different checksum) drops the pieces, and the short entry stands alone, as
// a FAT driver treats an orphaned long name.
class LongNameAssembler {
 public:
  void Reset() { pieces_ = 0; }

  void TakeLongEntry(const std::uint8_t* e) {
    const std::uint8_t ordinal = e[kLdirOrd] & kOrdinalMask;
    if (e[kLdirType] != 0 || ordinal == 0 || ordinal > kMaxPieces) {
      Reset();
      return;
    }
    if ((e[kLdirOrd] & kLastLongEntry) != 0) {
      // No fill: a sequence is used only when every piece from this one down
      // to 1 came, and then each of its units was written.
      pieces_ = ordinal;
      checksum_ = e[kLdirChksum];
    } else if (pieces_ == 0 || ordinal != expected_ || e[kLdirChksum] != checksum_) {
      Reset();
      return;
    }
    std::uint16_t* piece = units_.data() + (ordinal - 1u) * kUnitsPerPiece;
    for (std::size_t i = 0; i < 5; ++i) {
      piece[i] = LoadLe16(e + kLdirName1 + 2 * i);
    }
    for (std::size_t i = 0; i < 6; ++i) {
      piece[5 + i] = LoadLe16(e + kLdirName2 + 2 * i);
    }
    for (std::size_t i = 0; i < 2; ++i) {
      piece[11 + i] = LoadLe16(e + kLdirName3 + 2 * i);
    }
    expected_ = static_cast<std::uint8_t>(ordinal - 1u);
  }

  // Writes to *out the long name for the short entry with this DIR_Name, as
  // UTF-8, or empties it when the pieces before it do not make one. Resets in
  // every case.
  void TakeShortEntry(const std::uint8_t* name11, std::string* out) {
    out->clear();
    if (pieces_ != 0 && expected_ == 0 && ShortNameChecksum(name11) == checksum_) {
      // Put together in a buffer and handed over once: at most 3 bytes a
      // unit (a surrogate pair, two units, makes 4).
      std::array<char, kMaxPieces * kUnitsPerPiece * 3> utf8;
      char* end = utf8.data();
      const std::size_t count = pieces_ * kUnitsPerPiece;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t unit = units_[i];
        if (unit == 0) {
          break;
        }
        if (unit < 0x80) {
          *end++ = static_cast<char>(unit);
        } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && units_[i + 1] >= 0xDC00 &&
                   units_[i + 1] < 0xE000) {
          end = PutUtf8(end, 0x10000 + ((unit - 0xD800) << 10) + (units_[i + 1] - 0xDC00u));
          ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
          end = PutUtf8(end, 0xFFFD);  // a surrogate without its partner
        } else {
          end = PutUtf8(end, unit);
        }
      }
      out->assign(utf8.data(), end);
    }
    Reset();
  }

 private:
  std::array<std::uint16_t, kMaxPieces * kUnitsPerPiece> units_{};
  std::uint8_t pieces_ = 0;  // 0: no sequence under way
  std::uint8_t expected_ = 0;
  std::uint8_t checksum_ = 0;
};

// Writes "NAME.EXT" or "NAME" to *out, without the padding.
void FormatShortName(const std::uint8_t* name11, std::string* out) {
  std::size_t baseLength = 8;
  while (baseLength > 0 && name11[baseLength - 1] == ' ') {
    --baseLength;
  }
  std::size_t extLength = 3;
  while (extLength > 0 && name11[8 + extLength - 1] == ' ') {
    --extLength;
  }
  // Put together here and handed over once.
  std::array<char, 12> text{};
  std::memcpy(text.data(), name11, baseLength);
  std::size_t length = baseLength;
  if (extLength > 0) {
    text[length++] = '.';
    std::memcpy(text.data() + length, name11 + 8, extLength);
    length += extLength;
  }
  out->assign(text.data(), length);
}

enum class Scan { kGoOn, kEnd, kStopped };

// Feeds the entries of one block (a root region or a cluster) to visit.
// entry is filled afresh for each one; its strings keep their storage from
// one entry to the next, so a listing allocates for its longest names only.
Scan ScanEntries(const std::uint8_t* block, std::size_t entries, FatType type,
                 LongNameAssembler& assembler, DirEntry& entry,
                 const std::function<bool(const DirEntry&)>& visit) {
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = block + i * kEntrySize;
    const std::uint8_t first = e[kDirName];
    if (first == kEndOfDirectory) {
      return Scan::kEnd;
    }
    if (first == kFreeEntry) {
      assembler.Reset();
      continue;
    }
    if ((e[kDirAttr] & kAttrLongNameMask) == kAttrLongName) {
      assembler.TakeLongEntry(e);
      continue;
    }
    std::memcpy(entry.name, e + kDirName, sizeof entry.name);
    // The checksum covers DIR_Name as stored, so it is taken before the
    // 0x05 is turned back into 0xE5.
    assembler.TakeShortEntry(entry.name, &entry.longName);
    if (entry.name[0] == kKanjiE5) {
      entry.name[0] = kFreeEntry;
    }
    FormatShortName(entry.name, &entry.shortName);
    entry.attributes = e[kDirAttr];
    entry.ntCaseFlags = e[kDirNtRes] & (kNtLowerBase | kNtLowerExt);
    entry.firstCluster = LoadLe16(e + kDirFstClusLo);
    if (type == FatType::kFat32) {
      entry.firstCluster |= static_cast<std::uint32_t>(LoadLe16(e + kDirFstClusHi)) << 16;
    }
    entry.fileSize = LoadLe32(e + kDirFileSize);
    if (!visit(entry)) {
      return Scan::kStopped;
    }
  }
  return Scan::kGoOn;
}

bool IsEndOfChainMark(FatType type, std::uint32_t value) {
  switch (type) {
    case FatType::kFat12:
      return value >= 0xFF8u;
    case FatType::kFat16:
      return value >= 0xFFF8u;
    case FatType::kFat32:
      return value >= 0x0FFFFFF8u;
  }
  return false;
}

}  // namespace

std::string DirEntry::CaseFlaggedShortName() const {
  std::string out = shortName;
  const std::size_t dot = out.find('.');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool inExt = dot != std::string::npos && i > dot;
    const std::uint8_t flag = inExt ? kNtLowerExt : kNtLowerBase;
    if ((ntCaseFlags & flag) != 0 && out[i] >= 'A' && out[i] <= 'Z') {
      out[i] = static_cast<char>(out[i] + ('a' - 'A'));
    }
  }
  return out;
}

// Follows a directory's chain through the FAT alone before any cluster of it
// is read, so that a circular chain fails the listing before visit sees a
// single entry. A link to a free, bad or out-of-range cluster ends the check:
// the listing fails there only if its entries go on that far, as the end mark
// may come first. A circle is caught by Brent's method (a saved cluster,
// moved ahead at every power of two), within about twice the length of the
// chain's lead-in and circle; a sound chain visits each cluster once, so more
// than clusterCount steps is a circle too.
bool Volume::CheckDirectoryChain(std::uint32_t first, std::string* error) {
  const Geometry& g = geometry_;
  std::uint32_t cluster = first;
  std::uint32_t saved = first;
  std::uint32_t power = 1;
  std::uint32_t length = 0;
  for (std::uint32_t steps = 1;; ++steps) {
    std::uint32_t next = 0;
    if (!NextCluster(cluster, &next)) {
      return Fail(
          failure_, error,
          failure_ == Failure::kRead ? "FAT sector cannot be read" : "FAT entry outside the FAT");
    }
    if (IsEndOfChainMark(g.type, next)) {
      return true;
    }
    if (!g.IsValidCluster(next)) {
      return true;
    }
    if (next == saved || steps == g.clusterCount) {
      return Fail(Failure::kCorrupt, error, "cluster chain loop");
    }
    if (++length == power) {
      saved = next;
      power *= 2;
      length = 0;
    }
    cluster = next;
  }
}

bool Volume::ListDirectory(std::uint32_t firstCluster,
                           const std::function<bool(const DirEntry&)>& visit, std::string* error) {
  if (source_ == nullptr) {
    return Fail(Failure::kFormat, error, "volume not open");
  }
  const Geometry& g = geometry_;
  LongNameAssembler assembler;
  DirEntry entry;
  const bool rootRegion = firstCluster == 0 && g.type != FatType::kFat32;
  const std::size_t clusterBytes = g.ClusterBytes();
  // Consecutive clusters of a directory are read together, as many as fit
  // in kBatchBytes (one at least), into a block grown to the longest run.
  const std::size_t batchClusters = std::max<std::size_t>(1, kBatchBytes / clusterBytes);
  std::vector<std::uint8_t> block;
  auto room = [&block](std::size_t bytes) {
    try {
      if (block.size() < bytes) {
        block.resize(bytes);
      }
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };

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
    ScanEntries(block.data(), g.rootEntryCount, g.type, assembler, entry, visit);
    failure_ = Failure::kNone;
    return true;
  }

  std::uint32_t cluster = firstCluster == 0 ? g.rootCluster : firstCluster;
  if (!g.IsValidCluster(cluster)) {
    return Fail(Failure::kCorrupt, error, "directory starts outside the data region");
  }
  if (!CheckDirectoryChain(cluster, error)) {
    return false;
  }
  // The chain has no circle: it ends or breaks within clusterCount clusters.
  for (;;) {
    // The run of clusters from this one on that the FAT says follow each
    // other. An entry that cannot be read ends the run; the walk reads it
    // again below when it gets there, and fails there.
    std::size_t run = 1;
    std::uint32_t next = 0;
    while (run < batchClusters &&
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
    const Scan scan =
        ScanEntries(block.data(), run * clusterBytes / kEntrySize, g.type, assembler, entry, visit);
    if (scan != Scan::kGoOn) {
      break;
    }
    cluster = static_cast<std::uint32_t>(cluster + run - 1);
    if (!NextCluster(cluster, &next)) {
      return Fail(failure_, error, "FAT sector cannot be read");
    }
    if (IsEndOfChainMark(g.type, next)) {
      break;
    }
    if (!g.IsValidCluster(next)) {
      return Fail(Failure::kCorrupt, error, "directory chain broken: free, bad or out of range");
    }
    cluster = next;
  }
  failure_ = Failure::kNone;
  return true;
}

}  // namespace fatextents::fatview
