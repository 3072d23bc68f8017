// Whole disks with their partition tables crafted byte by byte, so that any
// field a table reader checks can be set wrong on purpose: MBR and EBR
// entries, and a GPT (protective MBR, header at LBA 1, entry array) whose
// CRCs are computed by zlib, apart from the code under test.
//
//   CraftedDisk disk(16384);                        // 16384 sectors of 512 bytes
//   disk.SetMbrEntry(0, 0, 0x0E, 2048, 4096);       // sector 0, slot 0: FAT16 (LBA)
//   disk.Put(disk.SectorOffset(2048), volumeBytes); // a volume in it
//
//   CraftedDisk gpt(16384, 4096);
//   gpt.MakeGpt({{kBasicDataGuid, 256, 1279}});
//   gpt.GptHeader()[kSomeField] = ...; gpt.SealGpt();  // CRCs again after an edit
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fatextents::testing {

inline constexpr const char* kBasicDataGuid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
inline constexpr const char* kLinuxDataGuid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
inline constexpr const char* kEfiSystemGuid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

struct CraftedGptEntry {
  std::string type;  // GUID text
  std::uint64_t firstLba = 0;
  std::uint64_t lastLba = 0;
  std::uint32_t slot = 0;  // index in the entry array; 0 for the next one
};

class CraftedDisk {
 public:
  explicit CraftedDisk(std::uint64_t sectors, std::uint32_t sectorBytes = 512);

  std::uint64_t SectorOffset(std::uint64_t sector) const { return sector * sectorBytes; }

  // Writes entry slot (0-3) of the MBR or EBR in sector at, and the 0x55AA
  // signature of that sector.
  void SetMbrEntry(std::uint64_t at, int slot, std::uint8_t type, std::uint32_t firstLba,
                   std::uint32_t sectorCount, std::uint8_t status = 0x00);

  // A GPT: a protective MBR, the header at LBA 1, entryCount entries of 128
  // bytes from LBA 2, the usable sectors from after them to 34 sectors
  // before the end (where a backup would lie; none is written), CRCs set.
  void MakeGpt(const std::vector<CraftedGptEntry>& entries, std::uint32_t entryCount = 128);
  std::uint8_t* GptHeader() { return bytes.data() + sectorBytes; }
  std::uint8_t* GptEntry(std::uint32_t slot);
  // Computes both CRCs again, after an edit of the header or the entries.
  void SealGpt();

  // Copies data into the disk at a byte offset.
  void Put(std::uint64_t offset, const std::vector<std::uint8_t>& data);
  // Writes the disk to a file; false when it cannot.
  bool WriteTo(const std::string& path) const;

  std::uint32_t sectorBytes;
  std::vector<std::uint8_t> bytes;
};

// Stores a little-endian integer of width bytes at p.
void PutLe(std::uint8_t* p, std::uint64_t value, int width);

}  // namespace fatextents::testing
