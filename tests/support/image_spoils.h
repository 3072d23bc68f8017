// Spoiling a real image one way at a time: bytes patched in place, and the
// boot sector fields a spoiler needs to find what it patches. Shared by the
// volume facts export's tests and the report's health tests, which hold
// both against fsck.fat -n on the same bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ondisk/byte_order.h"
#include "support/posix_fixture.h"

namespace fatextents::testing {

// Patches bytes of a file in place.
inline void Poke(const std::string& path, std::uint64_t offset,
                 const std::vector<std::uint8_t>& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The boot sector fields a spoiler needs, read back from the image.
struct Boot {
  std::uint32_t bytesPerSector;
  std::uint32_t reserved;
  std::uint32_t sectorsPerFat;
  std::uint32_t fsInfo;
  std::uint32_t backup;
  bool fat32;
  std::uint64_t Fat(int copy) const {
    return (std::uint64_t{reserved} + static_cast<std::uint64_t>(copy) * sectorsPerFat) *
           bytesPerSector;
  }
  std::uint32_t EntryBytes() const { return fat32 ? 4 : 2; }
};

inline Boot ReadBoot(const std::string& path) {
  const std::vector<std::uint8_t> b = ReadPrefix(path, 512);
  Boot boot{};
  boot.bytesPerSector = LoadLe16(b.data() + 11);
  boot.reserved = LoadLe16(b.data() + 14);
  boot.fat32 = LoadLe16(b.data() + 22) == 0;
  boot.sectorsPerFat = boot.fat32 ? LoadLe32(b.data() + 36) : LoadLe16(b.data() + 22);
  boot.fsInfo = LoadLe16(b.data() + 48);
  boot.backup = LoadLe16(b.data() + 50);
  return boot;
}

}  // namespace fatextents::testing
