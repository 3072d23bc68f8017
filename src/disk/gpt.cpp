// Reading a GPT: its header, its entry array, their CRCs and bounds.
#include "disk/gpt.h"

#include <cstring>
#include <string>
#include <vector>

#include "disk/crc32.h"
#include "ondisk/byte_order.h"

namespace fatextents::tool {
namespace {

// The array also holds a terminating NUL, so comparisons give the length 8 instead of its size.
constexpr char kSignature[] = "EFI PART";

// The upper half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
// undefined.
std::uint64_t LoadLe64(const std::uint8_t* p) {
  return LoadLe32(p) | (std::uint64_t{LoadLe32(p + 4)} << 32);
}

// Keeps leading zeros, so that two CRCs in a message line up: 0x1A gives "0x0000001a".
std::string Hex32(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) {
    text += kDigits[(value >> shift) & 0xFu];
  }
  return text;
}

// Asks for room for a whole minimal header, not just the signature: at byte 512, head must hold at
// least 604 bytes.
bool HasSignatureAt(const std::uint8_t* head, std::size_t headBytes, std::size_t at) {
  return headBytes >= at + kGptHeaderMinBytes &&
         std::memcmp(head + at + kGptSignature, kSignature, 8) == 0;
}

// Checks the header in its sector; empty when it can be used, else why not.
std::string HeaderProblem(const std::uint8_t* header, std::uint32_t sectorBytes,
                          std::uint64_t diskSectors) {
  // This check has to come first: the size decides how many bytes are copied and summed below, and
  // the caller vouches for only one sector at header.
  const std::uint32_t headerSize = LoadLe32(header + kGptHeaderSize);
  if (headerSize < kGptHeaderMinBytes || headerSize > sectorBytes) {
    return "the GPT header gives its size as " + std::to_string(headerSize) +
           " bytes, not between " + std::to_string(kGptHeaderMinBytes) + " and " +
           std::to_string(sectorBytes);
  }
  // The header's CRC is computed with its own field taken as zero, so that field is cleared in a
  // copy and the caller's bytes stay as they are.
  std::vector<std::uint8_t> copy(header, header + headerSize);
  std::memset(copy.data() + kGptHeaderCrc32, 0, 4);
  const std::uint32_t stored = LoadLe32(header + kGptHeaderCrc32);
  const std::uint32_t computed = Crc32(copy.data(), copy.size());
  if (stored != computed) {
    return "the GPT header's CRC32 (" + Hex32(stored) + ") does not match its bytes (" +
           Hex32(computed) + ")";
  }
  if (LoadLe64(header + kGptMyLba) != 1) {
    return "the GPT header at LBA 1 says it lies at LBA " +
           std::to_string(LoadLe64(header + kGptMyLba));
  }
  // The lower bound also keeps the fields ReadGpt takes from an entry, which end at byte 48,
  // inside that entry.
  const std::uint32_t entryBytes = LoadLe32(header + kGptSizeOfPartitionEntry);
  if (entryBytes < kGptEntryMinBytes || entryBytes > kMaxGptEntryBytes || entryBytes % 8 != 0) {
    return "the GPT's entries are " + std::to_string(entryBytes) +
           " bytes each, not a multiple of 8 from " + std::to_string(kGptEntryMinBytes) + " to " +
           std::to_string(kMaxGptEntryBytes);
  }
  // Multiplied in 64 bits: a damaged count near 2^32 would wrap in 32 bits and could slip under
  // the limit.
  const std::uint64_t arrayBytes =
      std::uint64_t{LoadLe32(header + kGptNumberOfPartitionEntries)} * entryBytes;
  if (arrayBytes > kMaxGptEntryArrayBytes) {
    return "the GPT's entry array would take " + std::to_string(arrayBytes) + " bytes, more than " +
           std::to_string(kMaxGptEntryArrayBytes);
  }
  const std::uint64_t arrayLba = LoadLe64(header + kGptPartitionEntryLba);
  // Rounded up to whole sectors: 128 entries of 128 bytes are 16384 bytes, 32 sectors of 512 or 4
  // of 4096.
  const std::uint64_t arraySectors = (arrayBytes + sectorBytes - 1) / sectorBytes;
  // LBA 0 and 1 belong to the MBR and the header. The array's start is compared with the disk's
  // size before the subtraction, which therefore cannot wrap, while adding the two could.
  if (arrayLba < 2 || arrayLba >= diskSectors || arraySectors > diskSectors - arrayLba) {
    return "the GPT's entry array (LBA " + std::to_string(arrayLba) + ", " +
           std::to_string(arraySectors) + " sectors) does not lie on the disk after the header";
  }
  return {};
}

}  // namespace

std::uint32_t FindGptSectorBytes(const std::uint8_t* head, std::size_t headBytes) {
  if (HasSignatureAt(head, headBytes, 512)) {
    return 512;
  }
  if (HasSignatureAt(head, headBytes, 4096)) {
    return 4096;
  }
  return 0;
}

void ReadGpt(fatview::ByteSource& disk, const std::uint8_t* head, std::size_t headBytes,
             PartitionTable* table) {
  table->kind = TableKind::kGpt;
  const std::uint32_t sectorBytes = FindGptSectorBytes(head, headBytes);
  // A header may be as long as its sector, so all of LBA 1 must be in head: 1024 bytes for
  // 512-byte sectors, 8192 for 4096-byte ones.
  if (sectorBytes == 0 || headBytes < std::size_t{sectorBytes} * 2) {
    table->problems.push_back(
        "a protective MBR, but no GPT header at LBA 1 of 512- or 4096-byte sectors");
    return;
  }
  // Replaces the size the caller put there, because the LBAs in this table count sectors of the
  // size at which the signature was found.
  table->sectorBytes = sectorBytes;
  const std::uint64_t diskSectors = table->DiskSectors();
  const std::uint8_t* header = head + sectorBytes;
  if (std::string problem = HeaderProblem(header, sectorBytes, diskSectors); !problem.empty()) {
    table->problems.push_back(std::move(problem));
    return;
  }
  const std::uint64_t firstUsable = LoadLe64(header + kGptFirstUsableLba);
  const std::uint64_t lastUsable = LoadLe64(header + kGptLastUsableLba);
  // Unlike the failures around it, this one is only noted: the entries are still read and held
  // against the same bounds.
  if (firstUsable > lastUsable || lastUsable >= diskSectors) {
    table->problems.push_back("the GPT's usable sectors " + std::to_string(firstUsable) + " to " +
                              std::to_string(lastUsable) + " do not lie on the disk (" +
                              std::to_string(diskSectors) + " sectors)");
  }

  const std::uint32_t entryBytes = LoadLe32(header + kGptSizeOfPartitionEntry);
  const std::uint32_t entryCount = LoadLe32(header + kGptNumberOfPartitionEntries);
  // HeaderProblem has already limited this product to kMaxGptEntryArrayBytes, so a damaged header
  // cannot ask for a huge buffer.
  std::vector<std::uint8_t> entries(std::size_t{entryBytes} * entryCount);
  if (!disk.ReadAt(LoadLe64(header + kGptPartitionEntryLba) * sectorBytes, entries.data(),
                   entries.size())) {
    table->problems.push_back("the GPT's entry array cannot be read");
    return;
  }
  const std::uint32_t stored = LoadLe32(header + kGptPartitionEntryArrayCrc32);
  // The sum covers unused entries too, at their full entryBytes, so it has to be taken over the
  // whole array before any entry is picked out.
  const std::uint32_t computed = Crc32(entries.data(), entries.size());
  if (stored != computed) {
    table->problems.push_back("the CRC32 of the GPT's entry array (" + Hex32(stored) +
                              ") does not match its bytes (" + Hex32(computed) + ")");
    return;
  }

  for (std::uint32_t i = 0; i < entryCount; ++i) {
    const std::uint8_t* e = entries.data() + std::size_t{i} * entryBytes;
    Partition p;
    std::memcpy(p.gptType.bytes.data(), e + kGptEntryTypeGuid, p.gptType.bytes.size());
    if (p.gptType.IsZero()) {
      continue;  // an unused entry
    }
    // The number is the entry's place in the array, so unused entries leave gaps: with only the
    // first and third in use, the partitions are 1 and 3.
    p.number = i + 1;
    const std::uint64_t first = LoadLe64(e + kGptEntryStartingLba);
    const std::uint64_t last = LoadLe64(e + kGptEntryEndingLba);
    const std::string name = "partition " + std::to_string(p.number);
    // Such an entry is dropped, as the subtraction below would wrap to an enormous count.
    if (last < first) {
      table->problems.push_back(name + " ends (sector " + std::to_string(last) +
                                ") before it starts (sector " + std::to_string(first) + ")");
      continue;
    }
    // The ending LBA is itself part of the partition, hence the 1 added to the difference: sectors
    // 2048 to 4095 make 2048.
    p.firstSector = first;
    p.sectorCount = last - first + 1;  // 0 only for the whole 2^64 range, which fails below
    // The partition is listed all the same, with the problem beside it.
    if (first < firstUsable || last > lastUsable) {
      table->problems.push_back(name + " (sectors " + std::to_string(first) + " to " +
                                std::to_string(last) + ") lies outside the GPT's usable sectors " +
                                std::to_string(firstUsable) + " to " + std::to_string(lastUsable));
    }
    table->partitions.push_back(p);
  }
  // Runs once the list is complete; the early returns above skip it, having added no partition.
  CheckPartitions(table);
}

}  // namespace fatextents::tool
