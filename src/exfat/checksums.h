// The checksums of exFAT: the boot region's, an entry set's, a name's hash
// and the up-case table's. Each one rotates its sum right by one bit and then
// adds the next byte.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ondisk/exfat_fields.h"

namespace fatextents::exfat {

inline std::uint32_t Ror32Add(std::uint32_t sum, std::uint8_t byte) {
  return ((sum >> 1) | (sum << 31)) + byte;
}

// In 32 bits: a 16-bit sum would be promoted to int, and shifted and added
// there it can overflow.
// One rotate instruction and one add: the set checksum and the name hash
// are chains of these, one step per byte, a good part of a listing's cost.
inline std::uint16_t Ror16Add(std::uint16_t sum, std::uint8_t byte) {
  return static_cast<std::uint16_t>(std::rotr(sum, 1) + byte);
}

// The boot checksum over sectors 0-10 of a boot region (bytes: 11 sectors).
// VolumeFlags and PercentInUse change while a volume is in use, so their
// bytes are left out, not fed as zeros.
inline std::uint32_t BootChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == kVolumeFlags || i == kVolumeFlags + 1 || i == kPercentInUse) {
      continue;
    }
    sum = Ror32Add(sum, bytes[i]);
  }
  return sum;
}

// The SetChecksum of an entry set from its byte from on, sum being that of
// the bytes before: its primary and secondaries as stored (32 bytes each),
// the checksum's own two bytes left out.
inline std::uint16_t SetChecksumFrom(std::uint16_t sum, std::span<const std::uint8_t> set,
                                     std::size_t from) {
  // Bytes 2 and 3, the checksum itself, are skipped.
  for (std::size_t i = from; i < set.size() && i < kSetChecksum; ++i) {
    sum = Ror16Add(sum, set[i]);
  }
  for (std::size_t i = std::max<std::size_t>(from, kSetChecksum + 2); i < set.size(); ++i) {
    sum = Ror16Add(sum, set[i]);
  }
  return sum;
}

inline std::uint16_t SetChecksum(std::span<const std::uint8_t> set) {
  return SetChecksumFrom(0, set, 0);
}

// The TableChecksum of an up-case table, over its bytes as stored.
inline std::uint32_t TableChecksum(std::span<const std::uint8_t> table) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : table) {
    sum = Ror32Add(sum, byte);
  }
  return sum;
}

// One up-cased unit of a name fed into its NameHash: its low byte, then its
// high byte.
inline std::uint16_t NameHashAdd(std::uint16_t sum, std::uint16_t upcasedUnit) {
  sum = Ror16Add(sum, static_cast<std::uint8_t>(upcasedUnit & 0xFF));
  return Ror16Add(sum, static_cast<std::uint8_t>(upcasedUnit >> 8));
}

}  // namespace fatextents::exfat
