// The lists of partition type names.
#include "disk/type_names.h"

#include <array>
#include <utility>

namespace fatextents::tool {
namespace {

// Turns partition types into names by scanning two constant lists from the front. MBR codes are
// compared as they are; the GUID list is written as text and parsed into Guid values on the first
// lookup, so that later lookups compare values and parse nothing. Both lookups answer "unknown"
// for a type that is not listed. The names are string literals, so the returned pointers stay
// valid for the whole run and nobody frees them.
struct MbrType {
  std::uint8_t code;
  const char* name;
};

// The scan stops at the first match, so a code entered twice would show only its earlier name. The
// order by code is for the reader; the lookup does not rely on it.
constexpr MbrType kMbrTypes[] = {
    {0x01, "FAT12"},
    {0x04, "FAT16 <32M"},
    {0x05, "Extended"},
    {0x06, "FAT16"},
    {0x07, "NTFS / exFAT / HPFS"},
    {0x0B, "FAT32"},
    {0x0C, "FAT32 (LBA)"},
    {0x0E, "FAT16 (LBA)"},
    {0x0F, "Extended (LBA)"},
    {0x11, "Hidden FAT12"},
    {0x12, "Compaq diagnostics"},
    {0x14, "Hidden FAT16 <32M"},
    {0x16, "Hidden FAT16"},
    {0x17, "Hidden NTFS / exFAT"},
    {0x1B, "Hidden FAT32"},
    {0x1C, "Hidden FAT32 (LBA)"},
    {0x1E, "Hidden FAT16 (LBA)"},
    {0x27, "Hidden NTFS (recovery)"},
    {0x42, "Windows dynamic"},
    {0x82, "Linux swap"},
    {0x83, "Linux"},
    {0x85, "Linux extended"},
    {0x8E, "Linux LVM"},
    {0xA5, "FreeBSD"},
    {0xA6, "OpenBSD"},
    {0xA8, "Apple UFS"},
    {0xA9, "NetBSD"},
    {0xAB, "Apple boot"},
    {0xAF, "Apple HFS / HFS+"},
    {0xEE, "GPT protective"},
    {0xEF, "EFI system"},
    {0xFB, "VMware VMFS"},
    {0xFD, "Linux RAID"},
};

// One listed GUID in the text form that Guid::FromText is given, with the name to show for it.
struct GptType {
  const char* guid;
  const char* name;
};

// The size of the parsed table follows from this array, so a new type takes one more line here and
// no other change.
constexpr GptType kGptTypes[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Microsoft LDM metadata"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Microsoft LDM data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
    {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "Microsoft Storage Spaces"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
    {"44479540-F297-41B2-9AF7-D131D5F0458A", "Linux root (x86)"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"69DAD710-2CE4-4E3C-B16C-21A1D49ABED3", "Linux root (ARM)"},
    {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "Linux root (ARM-64)"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved"},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS/HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    {"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple boot"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
    {"83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "FreeBSD boot"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris /usr, or Apple ZFS"},
    {"AA31E02A-400F-11DB-9590-000C2911D1B8", "VMware VMFS"},
    {"FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "ChromeOS kernel"},
};

// The GUIDs of kGptTypes in their on-disk bytes, parsed once.
const std::array<std::pair<Guid, const char*>, std::size(kGptTypes)>& GptTypeTable() {
  // A static local is initialised on the first call only, and the language makes other threads
  // wait for that to finish. The lambda lets the table be filled in a loop and still be const
  // afterwards.
  static const auto table = [] {
    std::array<std::pair<Guid, const char*>, std::size(kGptTypes)> parsed{};
    for (std::size_t i = 0; i < std::size(kGptTypes); ++i) {
      Guid::FromText(kGptTypes[i].guid, &parsed[i].first);
      // Copies the pointer, not the characters; the literal it points to outlives the table.
      parsed[i].second = kGptTypes[i].name;
    }
    return parsed;
  }();
  return table;
}

}  // namespace

const char* MbrTypeName(std::uint8_t code) {
  for (const MbrType& t : kMbrTypes) {
    if (t.code == code) {
      return t.name;
    }
  }
  return "unknown";
}

const char* GptTypeName(const Guid& type) {
  // The first call pays for parsing the whole list; after that a lookup only compares.
  for (const auto& [guid, name] : GptTypeTable()) {
    if (guid == type) {
      return name;
    }
  }
  return "unknown";
}

std::string MbrTypeCode(std::uint8_t code) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The high four bits come first, then the low four: 0x0C gives 0 and 12, so "0x0c". Both indexes
  // lie in 0 to 15, within the digits. The std::string on the left makes each + append a
  // character; on a bare literal it would move the pointer.
  return std::string("0x") + kDigits[code >> 4] + kDigits[code & 0x0F];
}

}  // namespace fatextents::tool
