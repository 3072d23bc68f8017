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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// A File Name entry's first n units (n at most 15) up-cased as asciiPlain
// says into out, each low byte first, as 30 bytes (zero past n), when all
// n are ASCII; else false, nothing written.
bool UpcaseAsciiPiece(const std::uint8_t* bytes, std::size_t n, std::uint8_t* out) {
  const __m128i units16 = _mm_set1_epi16(static_cast<short>(n));
  const __m128i low =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                    _mm_cmpgt_epi16(units16, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m128i high =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 14)),
                    _mm_cmpgt_epi16(units16, _mm_setr_epi16(7, 8, 9, 10, 11, 12, 13, 14)));
  const __m128i above =
      _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(static_cast<short>(0xFF80)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) != 0xFFFF) {
    return false;
  }
  // Below 0x80 the lanes compare as signed: a-z less 0x20, the bit that
  // each of them has set.
  const auto upper = [](__m128i u) {
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(u, _mm_set1_epi16('a' - 1)),
                                        _mm_cmpgt_epi16(_mm_set1_epi16('z' + 1), u));
    return _mm_xor_si128(u, _mm_and_si128(lower, _mm_set1_epi16('a' - 'A')));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), upper(low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 14), upper(high));
  return true;
}
#endif

}  // namespace

std::size_t NameHashBytes(std::span<const std::uint8_t> set, const UpcaseTable& upcase,
                          std::uint8_t* bytes) {
  if (set.size() < std::size_t{2} * kEntryBytes ||
      set[kEntryBytes + kEntryType] != kTypeStreamExtension) {
    return 0;
  }
  const std::size_t nameLength = set[kEntryBytes + kNameLength];
  [[maybe_unused]] const bool asciiPlain = upcase.asciiPlain();
  const std::size_t got = ForEachNamePiece(
      set.data(), set.size() / kEntryBytes - 1, nameLength,
      [&](const std::uint8_t* name, std::size_t n, std::size_t at) {
#if defined(__SSE2__)
        // An entry of ASCII units, as most are, 15 at a time when the
        // table maps them as the mandatory mappings do.
        if (asciiPlain && UpcaseAsciiPiece(name, n, bytes + std::size_t{2} * at)) {
          return;
        }
#endif
        for (std::size_t k = 0; k < n; ++k) {
          const std::uint16_t upper = upcase.Upcase(LoadLe16(name + std::size_t{2} * k));
          // One store of the two bytes, low first, where the host's order
          // is that.
          std::uint8_t* const to = bytes + std::size_t{2} * (at + k);
          if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(to, &upper, sizeof upper);
          } else {
            to[0] = static_cast<std::uint8_t>(upper & 0xFF);
            to[1] = static_cast<std::uint8_t>(upper >> 8);
          }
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
