// The File entry set's fields and checks: the set's count and checksum,
// the Stream Extension's lengths and first cluster, the name from its File
// Name entries with its hash.
#include "exfat/entry_set.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "exfat/checksums.h"
#include "exfat/name_scan.h"
#include "exfat/name_text.h"
#include "ondisk/byte_order.h"

namespace fatextents::exfat {
namespace {

void DecodeFileEntry(const std::uint8_t* e, FileEntry* out) {
  out->secondaryCount = e[kSecondaryCount];
  out->setChecksum = LoadLe16(e + kSetChecksum);
  out->attributes = LoadLe16(e + kFileAttributes);
  Timestamps& t = out->times;
  t.create = LoadLe32(e + kCreateTimestamp);
  t.lastModified = LoadLe32(e + kLastModifiedTimestamp);
  t.lastAccessed = LoadLe32(e + kLastAccessedTimestamp);
  t.create10msIncrement = e[kCreate10msIncrement];
  t.lastModified10msIncrement = e[kLastModified10msIncrement];
  t.createUtcOffset = e[kCreateUtcOffset];
  t.lastModifiedUtcOffset = e[kLastModifiedUtcOffset];
  t.lastAccessedUtcOffset = e[kLastAccessedUtcOffset];
}

void DecodeStream(const std::uint8_t* e, const BootRegion& boot, FileEntry* out) {
  out->noFatChain = (e[kGeneralSecondaryFlags] & kFlagNoFatChain) != 0;
  out->nameHash = LoadLe16(e + kNameHash);
  out->validDataLength = LoadLe64(e + kValidDataLength);
  out->firstCluster = LoadLe32(e + kEntryFirstCluster);
  out->dataLength = LoadLe64(e + kEntryDataLength);
  if (out->validDataLength > out->dataLength) {
    out->problems.Add(Problem::kValidDataLengthPastDataLength);
  }
  if (out->firstCluster != 0 && !boot.IsValidCluster(out->firstCluster)) {
    out->problems.Add(Problem::kFirstClusterOutOfRange);
  }
  if (out->firstCluster == 0 && out->dataLength != 0) {
    out->problems.Add(Problem::kNoClustersForData);
  }
  if (out->IsDirectory()) {
    const std::uint64_t clusterMask = boot.ClusterBytes() - 1;
    if ((out->dataLength & clusterMask) != 0 || out->dataLength > kMaxDirectoryBytes ||
        out->validDataLength != out->dataLength) {
      out->problems.Add(Problem::kBadDirectorySize);
    }
  }
}

// The name's pieces in the File Name entries that follow the Stream
// Extension (the primary's entries 2 to taken), up to nameLength units of
// them: each entry's first n units, stored little-endian at bytes, to
// piece(bytes, n, index of its first unit); each other entry's type to
// other(type). The units found are returned.
template <typename Piece, typename Other>
std::size_t ForEachNamePiece(const std::uint8_t* primary, std::size_t taken, std::size_t nameLength,
                             Piece piece, Other other) {
  std::size_t got = 0;
  for (std::size_t i = 2; i <= taken; ++i) {
    const std::uint8_t* e = primary + i * kEntryBytes;
    const std::uint8_t type = e[kEntryType];
    if (type == kTypeFileName) {
      const std::size_t n = std::min<std::size_t>(kNameUnitsPerEntry, nameLength - got);
      piece(e + kFileName, n, got);
      got += n;
    } else {
      other(type);
    }
  }
  return got;
}

// The same units one at a time, each to unit(value, index).
template <typename Unit, typename Other>
std::size_t ForEachNameUnit(const std::uint8_t* primary, std::size_t taken, std::size_t nameLength,
                            Unit unit, Other other) {
  return ForEachNamePiece(
      primary, taken, nameLength,
      [&](const std::uint8_t* bytes, std::size_t n, std::size_t at) {
        for (std::size_t k = 0; k < n; ++k) {
          unit(LoadLe16(bytes + std::size_t{2} * k), at + k);
        }
      },
      other);
}

}  // namespace

std::size_t NameHashBytes(std::span<const std::uint8_t> set, const UpcaseTable& upcase,
                          std::uint8_t* bytes) {
  if (set.size() < std::size_t{2} * kEntryBytes ||
      set[kEntryBytes + kEntryType] != kTypeStreamExtension) {
    return 0;
  }
  const std::size_t nameLength = set[kEntryBytes + kNameLength];
  const std::size_t got = ForEachNameUnit(
      set.data(), set.size() / kEntryBytes - 1, nameLength,
      [&](std::uint16_t unit, std::size_t at) {
        const std::uint16_t upper = upcase.Upcase(unit);
        // One store of the two bytes, low first, where the host's order
        // is that.
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(bytes + std::size_t{2} * at, &upper, sizeof upper);
        } else {
          bytes[2 * at] = static_cast<std::uint8_t>(upper & 0xFF);
          bytes[2 * at + 1] = static_cast<std::uint8_t>(upper >> 8);
        }
      },
      [](std::uint8_t /*type*/) {});
  return nameLength != 0 && got == nameLength ? 2 * got : 0;
}

void DecodeFileSet(std::span<const std::uint8_t> set, std::uint32_t secondariesFound,
                   const BootRegion& boot, const UpcaseTable& upcase, FileEntry* out,
                   const std::uint16_t* setChecksum, const std::uint16_t* nameHash,
                   bool asciiUnits) {
  // Each field as a fresh FileEntry has it, but the name's buffers, which
  // are kept: a listing decodes every set into one FileEntry, and a fresh
  // one would allocate twice for every name. Field by field: a whole
  // FileEntry assigned, the name's buffers moved out and back, made each
  // set wait on stores of them read back at once.
  out->name.clear();
  out->nameUnits.clear();
  out->nameLossy = false;
  out->attributes = 0;
  out->times = Timestamps{};
  out->dataLength = 0;
  out->validDataLength = 0;
  out->firstCluster = 0;
  out->noFatChain = false;
  out->secondaryCount = 0;
  out->setChecksum = 0;
  out->nameHash = 0;
  out->entryIndex = 0;
  out->usable = true;
  out->problems = Problems{};
  if (set.size() < kEntryBytes) {
    out->usable = false;
    return;
  }
  const std::uint8_t* primary = set.data();
  DecodeFileEntry(primary, out);
  const std::size_t taken = set.size() / kEntryBytes - 1;
  if (out->secondaryCount < kMinFileSecondaries || out->secondaryCount > kMaxFileSecondaries) {
    out->problems.Add(Problem::kSecondaryCountOutOfRange);
  }
  if (secondariesFound < out->secondaryCount) {
    out->problems.Add(Problem::kSetCutShort);
  } else if (taken == out->secondaryCount &&
             (setChecksum != nullptr ? *setChecksum : SetChecksum(set)) != out->setChecksum) {
    // A set of more than 18 secondaries is not kept whole: its checksum
    // goes unchecked, its count being wrong already.
    out->problems.Add(Problem::kBadSetChecksum);
  }
  if (taken == 0 || primary[kEntryBytes + kEntryType] != kTypeStreamExtension) {
    out->problems.Add(Problem::kNoStreamExtension);
    out->usable = false;
    return;
  }
  const std::uint8_t* stream = primary + kEntryBytes;
  DecodeStream(stream, boot, out);
  const std::uint32_t nameLength = stream[kNameLength];
  if (nameLength == 0) {
    out->problems.Add(Problem::kBadNameLength);
  }
  // The File Name entries follow the Stream Extension; the name takes
  // ceil(NameLength / 15) of them. Others after them are ignored when
  // benign, and make the set unreadable when critical. The units are
  // checked a File Name entry at a time (NameScan): for forbidden ones,
  // and for all being ASCII, the name's text then one byte a unit, as most
  // are; their copy (a fixed one, past the name's end too) is read only
  // when the units are asked for.
  std::array<std::uint16_t, kMaxNameUnits + kNameUnitsPerEntry> units;
  std::array<char, kMaxNameUnits + kNameScanTextPad> text;
  NameScan scan;
  const std::size_t got = ForEachNamePiece(
      primary, taken, nameLength,
      [&](const std::uint8_t* bytes, std::size_t n, std::size_t at) {
        scan.Add(bytes, n, at, text.data());
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(units.data() + at, bytes, std::size_t{2} * kNameUnitsPerEntry);
        } else {
          for (std::size_t k = 0; k < kNameUnitsPerEntry; ++k) {
            units[at + k] = LoadLe16(bytes + std::size_t{2} * k);
          }
        }
      },
      [&](std::uint8_t type) {
        if ((type & kTypeImportanceBenign) == 0) {
          out->problems.Add(Problem::kUnknownCriticalSecondary);
          out->usable = false;
        }
      });
  if (!scan.ascii() || asciiUnits) {
    out->nameUnits.assign(units.data(), units.data() + got);
  }
  if (got < nameLength) {
    out->problems.Add(Problem::kNameLongerThanEntries);
  }
  if (scan.forbidden()) {
    out->problems.Add(Problem::kForbiddenNameUnit);
  }
  if (nameLength != 0 && got == nameLength &&
      (nameHash != nullptr ? *nameHash
                           : upcase.NameHashOf(std::span<const std::uint16_t>(
                                 units.data(), got))) != out->nameHash) {
    out->problems.Add(Problem::kBadNameHash);
  }
  if (scan.ascii()) {
    out->name.assign(text.data(), got);
  } else {
    out->nameLossy = !UnitsToUtf8(out->nameUnits, &out->name);
  }
}

}  // namespace fatextents::exfat
