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

// The sets a listing checksums together (SetChecksums).
inline constexpr std::size_t kChecksumLanes = 4;

// The SetChecksum of each of count (1 to kChecksumLanes) sets into out:
// each a chain of dependent steps, one a byte, so four chains side by side
// over the bytes all of them have keep the processor four times as busy as
// one; each set's own tail is then done alone. The same sums as SetChecksum.
inline void SetChecksums(const std::span<const std::uint8_t>* sets, std::size_t count,
                         std::uint16_t* out) {
  std::size_t common = sets[0].size();
  for (std::size_t k = 1; k < count; ++k) {
    common = std::min(common, sets[k].size());
  }
  // Missing lanes repeat the first set, their sums unused.
  const std::uint8_t* const a = sets[0].data();
  const std::uint8_t* const b = sets[count > 1 ? 1 : 0].data();
  const std::uint8_t* const c = sets[count > 2 ? 2 : 0].data();
  const std::uint8_t* const d = sets[count > 3 ? 3 : 0].data();
  std::uint16_t sa = 0;
  std::uint16_t sb = 0;
  std::uint16_t sc = 0;
  std::uint16_t sd = 0;
  // Each sum stays in a register of its own: packed into one vector
  // register by the compiler, the four bytes of each step cost a gather
  // that made the whole slower than one chain at a time.
  const auto scalar = [](std::uint16_t& sum) {
#if defined(__GNUC__)
    asm("" : "+r"(sum));
#endif
  };
  const auto step = [&](std::size_t i) {
    sa = Ror16Add(sa, a[i]);
    sb = Ror16Add(sb, b[i]);
    sc = Ror16Add(sc, c[i]);
    sd = Ror16Add(sd, d[i]);
    scalar(sa);
    scalar(sb);
    scalar(sc);
    scalar(sd);
  };
  std::size_t i = 0;
  for (; i < common && i < kSetChecksum; ++i) {
    step(i);
  }
  if (common >= kSetChecksum + 2) {
    for (i = kSetChecksum + 2; i < common; ++i) {
      step(i);
    }
  }
  const std::uint16_t sums[kChecksumLanes] = {sa, sb, sc, sd};
  for (std::size_t k = 0; k < count; ++k) {
    out[k] = SetChecksumFrom(sums[k], sets[k], i);
  }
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
