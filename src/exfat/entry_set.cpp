// The File entry set's fields and checks: the set's count and checksum,
// the Stream Extension's lengths and first cluster, the name from its File
// Name entries with its hash.
#include "exfat/entry_set.h"

#include <algorithm>
#include <array>

#include "exfat/checksums.h"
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

// The units of the name in the File Name entries that follow the Stream
// Extension (the primary's entries 2 to taken), up to nameLength of them,
// each to unit(value, index); each other entry's type to other(type). The
// units found are returned.
template <typename Unit, typename Other>
std::size_t ForEachNameUnit(const std::uint8_t* primary, std::size_t taken, std::size_t nameLength,
                            Unit unit, Other other) {
  std::size_t got = 0;
  for (std::size_t i = 2; i <= taken; ++i) {
    const std::uint8_t* e = primary + i * kEntryBytes;
    const std::uint8_t type = e[kEntryType];
    if (type == kTypeFileName) {
      const std::size_t n = std::min<std::size_t>(kNameUnitsPerEntry, nameLength - got);
      for (std::size_t k = 0; k < n; ++k) {
        unit(LoadLe16(e + kFileName + std::size_t{2} * k), got + k);
      }
      got += n;
    } else {
      other(type);
    }
  }
  return got;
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
        bytes[2 * at] = static_cast<std::uint8_t>(upper & 0xFF);
        bytes[2 * at + 1] = static_cast<std::uint8_t>(upper >> 8);
      },
      [](std::uint8_t /*type*/) {});
  return nameLength != 0 && got == nameLength ? 2 * got : 0;
}

void DecodeFileSet(std::span<const std::uint8_t> set, std::uint32_t secondariesFound,
                   const BootRegion& boot, const UpcaseTable& upcase, FileEntry* out,
                   const std::uint16_t* setChecksum, const std::uint16_t* nameHash) {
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
  // benign, and make the set unreadable when critical. The units go
  // straight into place, checked for forbidden ones as they come, and their
  // low bytes beside them: the name's text when all are ASCII, as most are.
  std::vector<std::uint16_t>& nameUnits = out->nameUnits;
  nameUnits.resize(nameLength);
  std::array<char, kMaxNameUnits> ascii;
  std::uint32_t all = 0;
  bool forbidden = false;
  const std::size_t got = ForEachNameUnit(
      primary, taken, nameLength,
      [&](std::uint16_t unit, std::size_t at) {
        nameUnits[at] = unit;
        ascii[at] = static_cast<char>(unit & 0x7F);
        all |= unit;
        forbidden = forbidden || IsForbiddenNameUnit(unit);
      },
      [&](std::uint8_t type) {
        if ((type & kTypeImportanceBenign) == 0) {
          out->problems.Add(Problem::kUnknownCriticalSecondary);
          out->usable = false;
        }
      });
  nameUnits.resize(got);
  if (got < nameLength) {
    out->problems.Add(Problem::kNameLongerThanEntries);
  }
  if (forbidden) {
    out->problems.Add(Problem::kForbiddenNameUnit);
  }
  if (nameLength != 0 && got == nameLength &&
      (nameHash != nullptr ? *nameHash : upcase.NameHashOf(out->nameUnits)) != out->nameHash) {
    out->problems.Add(Problem::kBadNameHash);
  }
  if (all < 0x80) {
    out->name.assign(ascii.data(), got);
  } else {
    out->nameLossy = !UnitsToUtf8(out->nameUnits, &out->name);
  }
}

}  // namespace fatextents::exfat
