// Directory entries crafted byte by byte.
#include "support/image_builder.h"

#include <cstring>
#include <stdexcept>

namespace fatextents::testing {

std::uint8_t LongNameChecksum(const char* name11) {
  unsigned sum = 0;
  for (int i = 0; i < 11; ++i) {
    // Rotates the 8-bit sum right by one bit, then adds the next byte and drops the carry. A sum
    // of 1 followed by 'A' gives 0x80 + 0 + 0x41 = 0xC1.
    sum = (((sum & 1u) != 0 ? 0x80u : 0u) + (sum >> 1) + static_cast<std::uint8_t>(name11[i])) &
          0xFFu;
  }
  return static_cast<std::uint8_t>(sum);
}

std::vector<RawEntry> LongNameEntries(std::u16string_view name, const char* name11) {
  std::u16string units(name);
  // A name that fills its last piece exactly has no terminator.
  const std::size_t pieces = (units.size() + 12) / 13;
  // A 14-unit name takes two pieces: one terminator, then 11 units of padding. An empty name has
  // no pieces and returns no entries.
  if (units.size() % 13 != 0) {
    units.push_back(u'\0');
  }
  units.resize(pieces * 13, u'\xFFFF');
  // Skips the ordinal at byte 0, the attribute, type and checksum at 11 to 13, and the cluster
  // field at 26 and 27.
  static constexpr std::size_t kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<RawEntry> out;
  for (std::size_t piece = pieces; piece >= 1; --piece) {
    RawEntry e{};
    // For two pieces the entry written first gets 0x42 and the next 0x01.
    e[0] = static_cast<std::uint8_t>(piece | (piece == pieces ? 0x40u : 0u));
    e[11] = 0x0F;
    e[13] = LongNameChecksum(name11);
    for (std::size_t i = 0; i < 13; ++i) {
      StoreLe16(e.data() + kUnitOffsets[i], units[(piece - 1) * 13 + i]);
    }
    out.push_back(e);
  }
  return out;
}

RawEntry ShortEntry(const char* name11, std::uint8_t attributes, std::uint32_t firstCluster,
                    std::uint32_t size) {
  const std::vector<std::uint8_t> bytes = MakeDirEntry(name11, attributes, firstCluster, size);
  RawEntry e{};
  std::memcpy(e.data(), bytes.data(), e.size());
  return e;
}

void WriteEntries(CraftedVolume& volume, std::uint32_t dirCluster, std::size_t first,
                  const std::vector<RawEntry>& entries) {
  const bool rootRegion = dirCluster == kRoot && !volume.isFat32;
  const std::size_t perBlock =
      rootRegion ? volume.geometry.rootEntries : volume.ClusterBytes() / 32;
  std::uint32_t cluster = dirCluster == kRoot ? volume.geometry.rootCluster : dirCluster;
  std::size_t slot = first;
  for (const RawEntry& e : entries) {
    // Loops so that a start several clusters in also works: slot 40 at 16 per cluster follows two
    // links and lands on slot 8.
    while (slot >= perBlock) {
      if (rootRegion) {
        throw std::out_of_range("root region full");
      }
      // The top four bits of a FAT32 entry are not part of the cluster number. Free and end marks
      // then fall outside the range checked below; entries placed before the throw stay written.
      cluster = volume.Fat(cluster) & 0x0FFFFFFFu;
      if (cluster < 2 || cluster >= volume.geometry.clusters + 2) {
        throw std::out_of_range("directory chain ends before the entries do");
      }
      slot -= perBlock;
    }
    std::memcpy(volume.EntrySlot(rootRegion ? kRoot : cluster, slot), e.data(), e.size());
    ++slot;
  }
}

}  // namespace fatextents::testing
