// FATs for the tests of what scans them a piece at a time: stretches of
// free, used and bad entries, long ones (whole blocks of one kind) in even
// rounds and short ones in odd, ending anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace fatextents::testing {

// Entries 0 .. 3001 to 3101 of a FAT of fatBits bits (16 or 32); entries 0
// and 1 are 0. A used entry links to the next cluster.
inline std::vector<std::uint32_t> StretchedFat(std::mt19937& random, int fatBits, int round) {
  const std::uint32_t bad = fatBits == 32 ? 0x0FFFFFF7u : 0xFFF7u;
  std::vector<std::uint32_t> fat(2 + 3000 + random() % 100, 0);
  for (std::size_t c = 2; c < fat.size();) {
    const std::size_t length = 1 + random() % (round % 2 == 0 ? 70 : 5);
    const int kind = static_cast<int>(random() % 5);  // 0, 1: free; 2, 3: used; 4: bad
    for (std::size_t i = 0; i < length && c < fat.size(); ++i, ++c) {
      fat[c] = kind < 2 ? 0u : kind < 4 ? static_cast<std::uint32_t>(c + 1) : bad;
    }
  }
  return fat;
}

}  // namespace fatextents::testing
