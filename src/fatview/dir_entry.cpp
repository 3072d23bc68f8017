// Decoding a short directory entry for the FAT view, and how a system shows
// its name.
#include "fatview/dir_entry.h"

#include <cstring>

#include "ondisk/byte_order.h"
#include "ondisk/short_name.h"

namespace fatextents::fatview {

// Leaves lossyLongNameUnits as it was too, so a caller reusing one entry sets or clears it itself.
void DecodeShortEntry(const std::uint8_t* e, FatType type, DirEntry* entry) {
  std::memcpy(entry->name, e + kDirName, sizeof entry->name);
  // A stored 0xE5 marks a free entry, so a live name starting with that byte is stored with 0x05.
  // Restored before formatting, so shortName gets it too.
  if (entry->name[0] == kDirEntryKanjiE5) {
    entry->name[0] = kDirEntryFree;
  }
  FormatShortName(entry->name, &entry->shortName);
  entry->attributes = e[kDirAttr];
  entry->ntCaseFlags = e[kDirNTRes] & (kNTResLowerBase | kNTResLowerExt);
  entry->firstCluster = type == FatType::kFat32 ? DirFirstCluster(e) : LoadLe16(e + kDirFstClusLO);
  entry->fileSize = LoadLe32(e + kDirFileSize);
  entry->stamps = LoadEntryStamps(e);
  // Clears what a deleted entry visited earlier left in the reused object; ScanEntries sets it
  // again after this call.
  entry->free = false;
}

std::string DirEntry::CaseFlaggedShortName() const {
  std::string out = shortName;
  const std::size_t dot = out.find('.');
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Without a dot the whole name counts as base: flag 0x08 alone turns "README.TXT" into
    // "readme.TXT".
    const bool inExt = dot != std::string::npos && i > dot;
    const std::uint8_t flag = inExt ? kNTResLowerExt : kNTResLowerBase;
    if ((ntCaseFlags & flag) != 0) {
      out[i] = static_cast<char>(AsciiLower(static_cast<std::uint8_t>(out[i])));
    }
  }
  return out;
}

}  // namespace fatextents::fatview
