// Chains of rotate-and-add (Ror16Add) over many byte strings at once, for
// the set checksums and name hashes of a listing's entry sets. One chain is
// one dependent step a byte; strings side by side in the 16-bit lanes of a
// vector register take that step together, their bytes turned into lanes
// sixteen at a time; two registers of lanes are two chains side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fatextents::exfat {

// The most strings summed together.
inline constexpr std::size_t kSumLanes = 32;

// For each k < count (1 to kSumLanes): sums[k], given as the sum before
// strings[k], becomes the sum after its lengths[k] bytes, each fed by
// Ror16Add: the same as one chain a string.
void Ror16AddMany(const std::uint8_t* const* strings, const std::size_t* lengths, std::size_t count,
                  std::uint16_t* sums);

// The sets a listing checksums together (SetChecksums).
inline constexpr std::size_t kChecksumLanes = kSumLanes;

// The SetChecksum of each of count (1 to kChecksumLanes) sets into out.
void SetChecksums(const std::span<const std::uint8_t>* sets, std::size_t count, std::uint16_t* out);

}  // namespace fatextents::exfat
