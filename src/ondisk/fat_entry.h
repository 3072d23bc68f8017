// FAT entries: the three widths, where an entry lies and how it decodes, the
// bad-cluster and end-of-chain marks, and what an entry's value says about
// the cluster after its own.
//
// A reader picks the width once per volume, as a FatFormat (looked up
// through a pointer at every entry) or as one of the entry-reader types
// (a template parameter, for loops that read many entries from a FAT held in
// memory); both decode through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ondisk/byte_order.h"

namespace fatextents {

// FAT32 entries are 28 bits wide; the top four bits are reserved and kept
// out of every value.
inline constexpr std::uint32_t kFat32EntryMask = 0x0FFFFFFFu;

// Readers of one width. Offset(cluster) is the byte offset of a cluster's
// entry from the start of the FAT, Decode(cluster, p) its value from the
// kSpan bytes at p (the FAT's bytes from that offset). kBadMark is the
// bad-cluster mark; every value above it is an end-of-chain mark.
//
// Called as an object over a FAT in memory, pFat its first byte, a reader
// gives the entry of a cluster whose entry lies in that memory.

// Twelve bits an entry, two entries in three bytes: an even cluster's entry
// is the low 12 bits of the 16 at its offset, an odd cluster's the high 12.
// An entry may straddle two sectors.
struct Fat12Entries {
  static constexpr std::uint32_t kBits = 12;
  static constexpr std::uint32_t kSpan = 2;
  static constexpr std::uint32_t kBadMark = 0xFF7u;
  static std::uint64_t Offset(std::uint32_t cluster) {
    return cluster + static_cast<std::uint64_t>(cluster / 2);
  }
  static std::uint32_t Decode(std::uint32_t cluster, const std::uint8_t* p) {
    const std::uint16_t pair = LoadLe16(p);
    return (cluster & 1u) != 0 ? static_cast<std::uint32_t>(pair >> 4) : (pair & 0x0FFFu);
  }

  const std::uint8_t* pFat;
  std::uint32_t operator()(std::uint32_t cluster) const {
    return Decode(cluster, pFat + static_cast<std::size_t>(Offset(cluster)));
  }
};

struct Fat16Entries {
  static constexpr std::uint32_t kBits = 16;
  static constexpr std::uint32_t kSpan = 2;
  static constexpr std::uint32_t kBadMark = 0xFFF7u;
  static std::uint64_t Offset(std::uint32_t cluster) {
    return static_cast<std::uint64_t>(cluster) * 2;
  }
  static std::uint32_t Decode(std::uint32_t /*cluster*/, const std::uint8_t* p) {
    return LoadLe16(p);
  }

  const std::uint8_t* pFat;
  std::uint32_t operator()(std::uint32_t cluster) const {
    return Decode(cluster, pFat + static_cast<std::size_t>(Offset(cluster)));
  }
};

struct Fat32Entries {
  static constexpr std::uint32_t kBits = 32;
  static constexpr std::uint32_t kSpan = 4;
  static constexpr std::uint32_t kBadMark = 0x0FFFFFF7u;
  static std::uint64_t Offset(std::uint32_t cluster) {
    return static_cast<std::uint64_t>(cluster) * 4;
  }
  static std::uint32_t Decode(std::uint32_t /*cluster*/, const std::uint8_t* p) {
    return LoadLe32(p) & kFat32EntryMask;
  }

  const std::uint8_t* pFat;
  std::uint32_t operator()(std::uint32_t cluster) const {
    return Decode(cluster, pFat + static_cast<std::size_t>(Offset(cluster)));
  }
};

// What an entry's value says about the cluster after its own.
enum class FatEntryKind {
  kFree,        // 0: the cluster is free
  kNext,        // a data cluster: the chain goes on there
  kEnd,         // an end-of-chain mark
  kBad,         // the bad-cluster mark
  kOutOfRange,  // 1, a reserved value, or a cluster number past the last one
};

// One FAT width as data: what a reader that handles every width holds once
// per volume.
struct FatFormat {
  std::uint32_t bits;  // 12, 16 or 32
  std::uint32_t span;  // bytes that decode reads from an entry's offset
  std::uint32_t badMark;
  std::uint64_t (*offset)(std::uint32_t cluster);
  std::uint32_t (*decode)(std::uint32_t cluster, const std::uint8_t* bytes);

  bool IsEndOfChain(std::uint32_t value) const { return value > badMark; }

  // The kind of an entry's value on a volume of clusterCount data clusters
  // (2 .. clusterCount + 1).
  FatEntryKind Classify(std::uint32_t value, std::uint32_t clusterCount) const {
    if (value == 0) {
      return FatEntryKind::kFree;
    }
    if (value == badMark) {
      return FatEntryKind::kBad;
    }
    if (value > badMark) {
      return FatEntryKind::kEnd;
    }
    if (value >= 2 && value - 2 < clusterCount) {
      return FatEntryKind::kNext;
    }
    return FatEntryKind::kOutOfRange;
  }
};

template <typename Entries>
constexpr FatFormat FatFormatOf() {
  return {Entries::kBits, Entries::kSpan, Entries::kBadMark, &Entries::Offset, &Entries::Decode};
}

inline constexpr FatFormat kFat12Format = FatFormatOf<Fat12Entries>();
inline constexpr FatFormat kFat16Format = FatFormatOf<Fat16Entries>();
inline constexpr FatFormat kFat32Format = FatFormatOf<Fat32Entries>();

// The format of a width given in bits: 12 and 32 are theirs, anything else
// is FAT16.
inline const FatFormat& FatFormatOfBits(int bits) {
  return bits == 32 ? kFat32Format : bits == 12 ? kFat12Format : kFat16Format;
}

}  // namespace fatextents
