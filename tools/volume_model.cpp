// Reading FAT entry values the way a FAT driver does.
#include "volume_model.h"

namespace fatextents::tool {

EntryKind ClassifyEntry(const VolumeLayout& layout, std::uint32_t value) {
  // FAT16 marks run from 0xFFF7 (bad) to 0xFFF8..0xFFFF (end); FAT32 keeps
  // the same marks in its low 28 bits.
  const std::uint32_t bad = layout.fatBits == 32 ? 0x0FFFFFF7u : 0xFFF7u;
  if (value == 0) {
    return EntryKind::kFree;
  }
  if (value == bad) {
    return EntryKind::kBad;
  }
  if (value > bad) {
    return EntryKind::kEnd;
  }
  if (layout.IsDataCluster(value)) {
    return EntryKind::kNext;
  }
  return EntryKind::kOutOfRange;
}

}  // namespace fatextents::tool
