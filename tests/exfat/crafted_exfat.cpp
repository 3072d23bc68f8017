// The crafted exFAT volume's layout and checksums.
#include "exfat/crafted_exfat.h"

#include <cstring>

namespace fatextents::exfat::testing {
namespace {

// Builds a small exFAT volume in memory, field by field, so that tests can add files to it or
// damage it at known places. The constructor writes the boot sectors, the FAT, the allocation
// bitmap, the up-case table and the two root entries that point at those last two, then seals the
// boot region. Files are added afterwards as entry sets in the root directory, one behind another.
// The sums and the name hash are worked out here rather than taken from the reader's code. A test
// that edits an entry set or a boot sector by hand must renew its checksum, with FixSetChecksum or
// Seal, unless a bad sum is what it wants.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// The compressed up-case table: 97 units map to themselves, then a-z to
// A-Z; every unit after that to itself.
std::vector<std::uint16_t> UpcaseUnits() {
  // 0xFFFF and a count stand for a run of units that map to themselves, so the 97 covers units 0
  // to 96 and the next value stored belongs to 'a'.
  std::vector<std::uint16_t> units = {0xFFFF, 97};
  for (char16_t c = u'A'; c <= u'Z'; ++c) {
    units.push_back(c);
  }
  return units;
}

}  // namespace

CraftedExfat::CraftedExfat() : bytes(std::size_t{kVolumeSectors} * kSectorBytes, 0) {
  std::uint8_t* b = Sector(0);
  b[0] = 0xEB;
  b[1] = 0x76;
  b[2] = 0x90;
  std::memcpy(b + 3, "EXFAT   ", 8);
  Put64(b + 72, kVolumeSectors);
  Put32(b + 80, kFatOffset);
  Put32(b + 84, kFatLength);
  Put32(b + 88, kHeapOffset);
  Put32(b + 92, kClusterCount);
  Put32(b + 96, kRootCluster);
  Put32(b + 100, 0x12345678);
  Put16(b + 104, 0x0100);
  // Shifts, not sizes: 1 << 9 is a 512-byte sector and 1 << 0 is one sector to a cluster.
  b[108] = 9;
  b[109] = 0;
  b[110] = 1;
  b[111] = 0x80;
  b[510] = 0x55;
  b[511] = 0xAA;
  for (std::uint32_t s = 1; s <= 8; ++s) {
    Sector(s)[510] = 0x55;
    Sector(s)[511] = 0xAA;
  }
  SetFat(0, 0xFFFFFFF8);
  SetFat(1, 0xFFFFFFFF);
  Chain({kBitmapCluster});
  Chain({kUpcaseCluster});
  Chain({kRootCluster});

  const std::vector<std::uint16_t> upcase = UpcaseUnits();
  std::uint8_t* table = Cluster(kUpcaseCluster);
  for (std::size_t i = 0; i < upcase.size(); ++i) {
    Put16(table + 2 * i, upcase[i]);
  }
  std::uint32_t tableSum = 0;
  for (std::size_t i = 0; i < upcase.size() * 2; ++i) {
    // The sum is rotated right by one bit before each byte is added, and wraps at 32 bits.
    tableSum = ((tableSum >> 1) | (tableSum << 31)) + table[i];
  }

  std::uint8_t* bitmap = RootSlot(0);
  bitmap[0] = 0x81;
  Put32(bitmap + 20, kBitmapCluster);
  // One bit per cluster, rounded up to whole bytes: 9 clusters would need 2.
  Put64(bitmap + 24, (kClusterCount + 7) / 8);
  std::uint8_t* up = RootSlot(1);
  up[0] = 0x82;
  Put32(up + 4, tableSum);
  Put32(up + 20, kUpcaseCluster);
  Put64(up + 24, upcase.size() * 2);
  Seal();
}

void CraftedExfat::SetFat(std::uint32_t cluster, std::uint32_t value) {
  Put32(Sector(kFatOffset) + 4 * cluster, value);
}

void CraftedExfat::Allocate(std::uint32_t cluster) {
  // Clusters are numbered from 2, so cluster 2 is bit 0 and cluster 11 is bit 9: byte 1, mask
  // 0x02. A number below 2 would wrap round.
  const std::uint32_t bit = cluster - 2;
  Cluster(kBitmapCluster)[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

void CraftedExfat::Chain(std::initializer_list<std::uint32_t> clusters) {
  const std::uint32_t* c = clusters.begin();
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    // {5, 6, 9} stores 6 at 5, 9 at 6 and the end mark at 9.
    SetFat(c[i], i + 1 < clusters.size() ? c[i + 1] : 0xFFFFFFFF);
    Allocate(c[i]);
  }
}

std::uint8_t* CraftedExfat::RootSlot(std::size_t slot) { return Cluster(kRootCluster) + slot * 32; }

std::uint16_t CraftedExfat::SetChecksumOf(const std::uint8_t* set, std::size_t bytes) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    if (i == 2 || i == 3) {
      continue;
    }
    sum = static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + set[i]);
  }
  return sum;
}

std::uint16_t CraftedExfat::NameHashOf(const std::u16string& name) {
  std::uint16_t hash = 0;
  for (char16_t unit : name) {
    // Folds only a-z, as the volume's own up-case table does; the two must agree or stored hashes
    // stop matching.
    const std::uint16_t upper = unit >= u'a' && unit <= u'z' ? unit - 32 : unit;
    for (const std::uint8_t byte :
         {static_cast<std::uint8_t>(upper & 0xFF), static_cast<std::uint8_t>(upper >> 8)}) {
      hash = static_cast<std::uint16_t>(((hash & 1) != 0 ? 0x8000 : 0) + (hash >> 1) + byte);
    }
  }
  return hash;
}

std::size_t CraftedExfat::AddFile(const CraftedFile& file) {
  const std::size_t slot = nextSlot_;
  // Rounds up at 15 units to an entry: 15 units take one, 16 take two.
  const std::size_t nameEntries = (file.name.size() + 14) / 15;
  std::uint8_t* e = RootSlot(slot);
  e[0] = 0x85;
  e[1] = static_cast<std::uint8_t>(1 + nameEntries);
  Put16(e + 4, file.attributes);
  Put32(e + 8, 0x5E236184);
  Put32(e + 12, 0x5E236184);
  Put32(e + 16, 0x5E236184);
  e[22] = e[23] = e[24] = 0x80;
  std::uint8_t* s = e + 32;
  s[0] = 0xC0;
  s[1] = static_cast<std::uint8_t>(0x01 | (file.noFatChain ? 0x02 : 0));
  s[3] = static_cast<std::uint8_t>(file.name.size());
  Put16(s + 4, NameHashOf(file.name));
  // UINT64_MAX means that the test set no valid length of its own, so all of the data counts as
  // valid.
  Put64(s + 8, file.validDataLength == UINT64_MAX ? file.dataLength : file.validDataLength);
  Put32(s + 20, file.firstCluster);
  Put64(s + 24, file.dataLength);
  for (std::size_t i = 0; i < file.name.size(); ++i) {
    // Unit 17 goes to the second name entry, at its third place.
    std::uint8_t* n = e + 64 + (i / 15) * 32;
    n[0] = 0xC1;
    Put16(n + 2 + 2 * (i % 15), file.name[i]);
  }
  // Only the entry set has been written: the file's clusters are neither chained nor marked as
  // allocated, which is left to Chain and Allocate.
  nextSlot_ += 2 + nameEntries;
  FixSetChecksum(slot);
  return slot;
}

void CraftedExfat::FixSetChecksum(std::size_t slot) {
  std::uint8_t* e = RootSlot(slot);
  // The length comes from the set's own count byte, so a changed count must be in place before
  // this call.
  Put16(e + 2, SetChecksumOf(e, (1 + std::size_t{e[1]}) * 32));
}

void CraftedExfat::WriteBootChecksum(std::uint32_t firstSector) {
  std::uint32_t sum = 0;
  const std::uint8_t* region = Sector(firstSector);
  for (std::uint32_t i = 0; i < 11 * kSectorBytes; ++i) {
    // The volume flags and the percentage in use may change on a mounted volume, so the format
    // leaves them out of the sum.
    if (i == 106 || i == 107 || i == 112) {
      continue;
    }
    sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + region[i];
  }
  for (std::uint32_t i = 0; i < kSectorBytes; i += 4) {
    Put32(Sector(firstSector + 11) + i, sum);
  }
}

void CraftedExfat::Seal() {
  WriteBootChecksum(0);
  // Copies the checksum sector too, so it must follow the sum. It also overwrites the backup
  // region, so a test that wants the two to differ must edit the backup after sealing.
  std::memcpy(Sector(12), Sector(0), 12 * kSectorBytes);
}

}  // namespace fatextents::exfat::testing
