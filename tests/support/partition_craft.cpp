// Crafting MBRs, EBRs and GPTs.
#include "support/partition_craft.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace fatextents::testing {
namespace {

// The on-disk bytes of a GUID's text: the first three fields little-endian.
void PutGuid(std::uint8_t* p, const std::string& text) {
  // Without its dashes the text must have 32 hex digits, two for each byte; stoul throws on a pair
  // that does not start with one.
  std::string hex;
  for (const char c : text) {
    if (c != '-') {
      hex += c;
    }
  }
  std::uint8_t raw[16] = {};
  for (int i = 0; i < 16; ++i) {
    raw[i] = static_cast<std::uint8_t>(
        std::stoul(hex.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16));
  }
  // Reverses the first groups of 4, 2 and 2 bytes and keeps the last 8:
  // EBD0A0A2-B9E5-4433-87C0-... is stored as A2 A0 D0 EB E5 B9 33 44 87 C0 and so on.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) {
    p[i] = raw[order[i]];
  }
}

std::uint32_t ZlibCrc(const std::uint8_t* data, std::size_t length) {
  return static_cast<std::uint32_t>(crc32(0L, data, static_cast<uInt>(length)));
}

}  // namespace

// Bits above width bytes are dropped: 0x1234 with width 4 gives 34 12 00 00.
void PutLe(std::uint8_t* p, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

CraftedDisk::CraftedDisk(std::uint64_t sectors, std::uint32_t sectorBytesIn)
    : sectorBytes(sectorBytesIn), bytes(sectors * sectorBytesIn, 0) {}

void CraftedDisk::SetMbrEntry(std::uint64_t at, int slot, std::uint8_t type, std::uint32_t firstLba,
                              std::uint32_t sectorCount, std::uint8_t status) {
  std::uint8_t* sector = bytes.data() + SectorOffset(at);
  // Slots are 16 bytes each, so slot 1 starts at byte 462. The CHS fields, bytes 1-3 and 5-7 of
  // the entry, are left untouched.
  std::uint8_t* e = sector + 446 + slot * 16;
  e[0] = status;
  e[4] = type;
  PutLe(e + 8, firstLba, 4);
  PutLe(e + 12, sectorCount, 4);
  sector[510] = 0x55;
  sector[511] = 0xAA;
}

void CraftedDisk::MakeGpt(const std::vector<CraftedGptEntry>& entries, std::uint32_t entryCount) {
  const std::uint64_t sectors = bytes.size() / sectorBytes;
  // The protective entry covers the disk from sector 1 on, capped at what its 32-bit count can
  // hold.
  SetMbrEntry(0, 0, 0xEE, 1,
              static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors - 1, 0xFFFFFFFFu)));
  // Rounded up to whole sectors: 128 entries take 32 sectors of 512 bytes, so the first usable LBA
  // is 34, or 4 sectors of 4096 bytes, which makes it 6.
  const std::uint64_t entrySectors =
      (std::uint64_t{entryCount} * 128 + sectorBytes - 1) / sectorBytes;
  std::uint8_t* h = GptHeader();
  std::copy_n("EFI PART", 8, h);
  PutLe(h + 8, 0x00010000, 4);  // revision 1.0
  PutLe(h + 12, 92, 4);
  PutLe(h + 24, 1, 8);                           // MyLBA
  PutLe(h + 32, sectors - 1, 8);                 // AlternateLBA
  PutLe(h + 40, 2 + entrySectors, 8);            // FirstUsableLBA
  PutLe(h + 48, sectors - 2 - entrySectors, 8);  // LastUsableLBA
  PutGuid(h + 56, "11111111-2222-3333-4444-555555555555");
  PutLe(h + 72, 2, 8);  // PartitionEntryLBA
  PutLe(h + 80, entryCount, 4);
  PutLe(h + 84, 128, 4);
  std::uint32_t next = 0;
  for (const CraftedGptEntry& entry : entries) {
    // Entries without a slot follow the one before: after slot 5 the next goes to 6.
    const std::uint32_t slot = entry.slot != 0 ? entry.slot : next;
    next = slot + 1;
    std::uint8_t* e = GptEntry(slot);
    PutGuid(e, entry.type);
    // The remainder keeps the last part to a single digit, so the GUID text stays at its full
    // length and no more.
    PutGuid(e + 16, "AAAAAAAA-0000-0000-0000-00000000000" + std::to_string(slot % 10));
    PutLe(e + 32, entry.firstLba, 8);
    PutLe(e + 40, entry.lastLba, 8);
  }
  // Must come last, as the CRCs cover everything written above.
  SealGpt();
}

std::uint8_t* CraftedDisk::GptEntry(std::uint32_t slot) {
  return bytes.data() + SectorOffset(2) + std::size_t{slot} * 128;
}

void CraftedDisk::SealGpt() {
  std::uint8_t* h = GptHeader();
  // Read back from the header, so an entry count edited by a test is the one the CRC follows.
  const auto count = static_cast<std::uint32_t>(h[80] | (h[81] << 8) | (h[82] << 16) |
                                                (static_cast<std::uint32_t>(h[83]) << 24));
  // Clamped to the end of the disk, so that a huge count set on purpose does not read past the
  // buffer.
  const std::size_t arrayBytes =
      std::min<std::size_t>(std::size_t{count} * 128, bytes.size() - SectorOffset(2));
  // The order matters: the header's CRC covers the array's CRC at byte 88, and is itself computed
  // with its own field at byte 16 set to zero.
  PutLe(h + 88, ZlibCrc(GptEntry(0), arrayBytes), 4);
  PutLe(h + 16, 0, 4);
  PutLe(h + 16, ZlibCrc(h, 92), 4);
}

// Never grows the disk; offset plus the data's size must stay within bytes.
void CraftedDisk::Put(std::uint64_t offset, const std::vector<std::uint8_t>& data) {
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool CraftedDisk::WriteTo(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace fatextents::testing
