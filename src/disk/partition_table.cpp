// The partition list's checks and the judging of what each partition holds.
#include "disk/partition_table.h"

#include <algorithm>
#include <limits>

namespace fatextents::tool {
namespace {

// Does the sector and byte arithmetic on partitions, finds one by number, collects damage and
// judges contents. CheckPartitions and JudgePartitions both work in place on a table that is
// already filled in: the first appends sentences to problems, the second sets holds. Sums and
// products stop at this largest 64-bit value, because a wrapped result would be a small number
// that seems to lie on the disk.
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SaturatedProduct(std::uint64_t a, std::uint64_t b) {
  // The zero test guards the division. For b = 512 the quotient is 2^55 - 1, so a = 2^55 saturates
  // instead of wrapping to 0.
  return b != 0 && a > kMaxBytes / b ? kMaxBytes : a * b;
}

// The last sector of a partition, saturated.
std::uint64_t LastSector(const Partition& p) {
  // The comparison is made by subtraction so that it cannot overflow itself. First sector 2048
  // with 100 sectors gives 2147.
  return p.sectorCount > kMaxBytes - p.firstSector ? kMaxBytes : p.firstSector + p.sectorCount - 1;
}

std::string Sectors(const Partition& p) {
  return "sectors " + std::to_string(p.firstSector) + " to " + std::to_string(LastSector(p));
}

// Partitions of one level (primary ones, or the logical ones of one extended
// partition) sorted by first sector: each that starts before the end of one
// before it overlaps that one, the one that reaches furthest being named.
void CheckOverlaps(std::vector<const Partition*> level, std::vector<std::string>* problems) {
  // Equal starts are ordered by number, so the messages come out the same on every run.
  std::sort(level.begin(), level.end(), [](const Partition* a, const Partition* b) {
    return a->firstSector != b->firstSector ? a->firstSector < b->firstSector
                                            : a->number < b->number;
  });
  const Partition* furthest = nullptr;
  for (const Partition* p : level) {
    // Comparing with the furthest reach, not with the neighbour, finds overlaps across a short
    // partition: with 1 at 10 to 99, 2 at 20 to 29 and 3 at 50 to 59, the third is reported
    // against 1, though it is clear of 2.
    if (furthest != nullptr && p->firstSector <= LastSector(*furthest)) {
      problems->push_back("partitions " + std::to_string(furthest->number) + " (" +
                          Sectors(*furthest) + ") and " + std::to_string(p->number) + " (" +
                          Sectors(*p) + ") overlap");
    }
    if (furthest == nullptr || LastSector(*p) > LastSector(*furthest)) {
      furthest = p;
    }
  }
}

}  // namespace

std::uint64_t PartitionTable::OffsetOf(const Partition& partition) const {
  return SaturatedProduct(partition.firstSector, sectorBytes);
}

std::uint64_t PartitionTable::LengthOf(const Partition& partition) const {
  return SaturatedProduct(partition.sectorCount, sectorBytes);
}

const Partition* PartitionTable::Find(unsigned number) const {
  for (const Partition& p : partitions) {
    if (p.number == number) {
      return &p;
    }
  }
  return nullptr;
}

const char* TableKindName(TableKind kind) {
  switch (kind) {
    case TableKind::kMbr:
      return "MBR";
    case TableKind::kGpt:
      return "GPT";
    case TableKind::kNone:
      break;
  }
  return "none";
}

void CheckPartitions(PartitionTable* table) {
  // The division rounds down, so a partial sector at the end of the disk counts for nothing.
  const std::uint64_t diskSectors = table->DiskSectors();
  std::vector<const Partition*> primary;
  for (const Partition& p : table->partitions) {
    const std::string name = "partition " + std::to_string(p.number);
    if (p.firstSector == 0) {
      table->problems.push_back(name + " starts on sector 0, the partition table's own");
    }
    // The first test keeps the subtraction from wrapping. On a disk of 1000 sectors, first sector
    // 900 with 100 sectors fits and with 101 does not.
    if (p.firstSector >= diskSectors || p.sectorCount > diskSectors - p.firstSector) {
      table->problems.push_back(name + " (" + Sectors(p) + ") runs past the end of the disk (" +
                                std::to_string(diskSectors) + " sectors)");
    }
    if (p.container == 0) {
      primary.push_back(&p);
      continue;
    }
    // Null when no partition has the container's number; the containment check is then skipped.
    const Partition* extended = table->Find(p.container);
    if (extended != nullptr &&
        (p.firstSector < extended->firstSector || LastSector(p) > LastSector(*extended))) {
      table->problems.push_back(name + " (" + Sectors(p) +
                                ") lies outside its extended partition " +
                                std::to_string(extended->number) + " (" + Sectors(*extended) + ")");
    }
  }
  // An extended partition whose container is 0 is in this list too, so a primary one that reaches
  // into it is reported. Logical ones are left out, as they lie inside it by design.
  CheckOverlaps(primary, &table->problems);
  for (const Partition& extended : table->partitions) {
    if (!extended.extended) {
      continue;
    }
    std::vector<const Partition*> logical;
    for (const Partition& p : table->partitions) {
      if (p.container == extended.number) {
        logical.push_back(&p);
      }
    }
    CheckOverlaps(logical, &table->problems);
  }
}

void JudgePartitions(fatview::ByteSource& disk, PartitionTable* table) {
  std::uint8_t sector[kJudgedBootBytes];
  for (Partition& p : table->partitions) {
    if (p.extended) {
      // Leaves holds as it was; the default, kNotJudged, is listed as "-".
      continue;
    }
    const std::uint64_t offset = table->OffsetOf(p);
    const std::uint64_t length = table->LengthOf(p);
    // The offset is tested first so that the last subtraction cannot wrap. Saturated offsets and
    // lengths are caught here as well: on a disk of 1000 bytes, offset 488 leaves exactly 512
    // bytes and passes, 489 fails.
    const bool onDisk = offset < table->diskBytes && length >= sizeof sector &&
                        sizeof sector <= table->diskBytes - offset;
    p.holds = onDisk && disk.ReadAt(offset, sector, sizeof sector) ? JudgeBootSector(sector)
                                                                   : VolumeKind::kUnknown;
  }
}

}  // namespace fatextents::tool
