// Reading an MBR and the chain of EBRs of its extended partitions.
#include "disk/mbr.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "disk/type_names.h"
#include "ondisk/byte_order.h"

namespace fatextents::tool {
namespace {

struct MbrEntry {
  std::uint8_t status = 0;
  std::uint8_t type = 0;
  std::uint32_t firstLba = 0;
  std::uint32_t sectorCount = 0;
  bool InUse() const { return type != 0 && sectorCount != 0; }
};

MbrEntry EntryAt(const std::uint8_t* sector, std::size_t index) {
  const std::uint8_t* e = sector + kMbrPartitionEntries + index * kMbrEntryBytes;
  return {e[kPeStatus], e[kPeType], LoadLe32(e + kPeFirstLba), LoadLe32(e + kPeSectorCount)};
}

bool HasSignature(const std::uint8_t* sector) {
  return sector[kMbrSignature] == 0x55 && sector[kMbrSignature + 1] == 0xAA;
}

// The codes of an extended partition: DOS's, the LBA one, Linux's.
bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Follows the chain of EBRs of one extended partition. In an EBR, the first
// entry is a logical partition counted from the EBR's own sector, the second
// the link to the next EBR counted from the start of the extended partition.
void ReadLogicalPartitions(fatview::ByteSource& disk, const Partition& extended,
                           unsigned* nextNumber, PartitionTable* table) {
  const std::uint64_t diskSectors = table->DiskSectors();
  std::unordered_set<std::uint64_t> visited;
  std::vector<std::uint8_t> ebr(table->sectorBytes);
  std::uint64_t relative = 0;  // of the next EBR, from the extended partition's start
  const std::string where =
      "the chain of extended boot records of partition " + std::to_string(extended.number);
  for (unsigned step = 0;; ++step) {
    if (step == kMaxLogicalPartitions) {
      table->problems.push_back(where + " holds more than " +
                                std::to_string(kMaxLogicalPartitions) + " logical partitions");
      return;
    }
    const std::uint64_t at = extended.firstSector + relative;
    if (relative >= extended.sectorCount) {
      table->problems.push_back(where + " leaves the extended partition at sector " +
                                std::to_string(at));
      return;
    }
    if (at >= diskSectors) {
      table->problems.push_back(where + " leaves the disk at sector " + std::to_string(at));
      return;
    }
    if (!visited.insert(at).second) {
      table->problems.push_back(where + " runs in a circle back to sector " + std::to_string(at));
      return;
    }
    if (!disk.ReadAt(at * table->sectorBytes, ebr.data(), ebr.size())) {
      table->problems.push_back("the extended boot record at sector " + std::to_string(at) +
                                " cannot be read");
      return;
    }
    if (!HasSignature(ebr.data())) {
      table->problems.push_back("the extended boot record at sector " + std::to_string(at) +
                                " has no 0x55AA signature");
      return;
    }
    const MbrEntry logical = EntryAt(ebr.data(), 0);
    if (logical.InUse()) {
      Partition p;
      p.number = (*nextNumber)++;
      p.firstSector = at + logical.firstLba;
      p.sectorCount = logical.sectorCount;
      p.mbrType = logical.type;
      p.container = extended.number;
      table->partitions.push_back(p);
    }
    const MbrEntry link = EntryAt(ebr.data(), 1);
    if (!link.InUse()) {
      return;  // the last EBR of the chain
    }
    if (!IsExtendedType(link.type)) {
      table->problems.push_back("the extended boot record at sector " + std::to_string(at) +
                                " links to a partition of type " + MbrTypeCode(link.type) +
                                ", not to another extended boot record");
      return;
    }
    relative = link.firstLba;
  }
}

}  // namespace

int MbrEntriesInUse(const std::uint8_t* sector) {
  if (!HasSignature(sector)) {
    return -1;
  }
  int used = 0;
  for (std::size_t i = 0; i < kMbrEntryCount; ++i) {
    const MbrEntry e = EntryAt(sector, i);
    if (e.status != 0x00 && e.status != 0x80) {
      return -1;
    }
    used += e.InUse() ? 1 : 0;
  }
  return used;
}

bool IsProtectiveMbr(const std::uint8_t* sector) {
  for (std::size_t i = 0; i < kMbrEntryCount; ++i) {
    if (EntryAt(sector, i).type == kMbrTypeGptProtective) {
      return true;
    }
  }
  return false;
}

void ReadMbr(fatview::ByteSource& disk, const std::uint8_t* sector, PartitionTable* table) {
  table->kind = TableKind::kMbr;
  for (std::size_t i = 0; i < kMbrEntryCount; ++i) {
    const MbrEntry e = EntryAt(sector, i);
    if (!e.InUse()) {
      continue;
    }
    Partition p;
    p.number = static_cast<unsigned>(i + 1);
    p.firstSector = e.firstLba;
    p.sectorCount = e.sectorCount;
    p.mbrType = e.type;
    p.extended = IsExtendedType(e.type);
    table->partitions.push_back(p);
  }
  unsigned nextNumber = kMbrEntryCount + 1;
  // The logical partitions come after the primary ones; the list is by
  // number, and an extended partition's own entry stays where it is.
  const std::vector<Partition> primary = table->partitions;
  for (const Partition& p : primary) {
    if (p.extended) {
      ReadLogicalPartitions(disk, p, &nextNumber, table);
    }
  }
  CheckPartitions(table);
}

}  // namespace fatextents::tool
