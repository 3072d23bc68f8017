// VFAT long names: the long-name entries in front of a short entry, put
// together into the UTF-8 name they spell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ondisk/dir_entry_fields.h"

namespace fatextents::fatview {

// Collects the long-name entries that precede a short entry. They are stored
// last piece first with falling ordinals; a sequence is kept only when every
// piece came in order with the same checksum and that checksum is the short
// entry's. Anything else (a gap, a repeat, a free entry in between, a
// different checksum) drops the pieces, and the short entry stands alone, as
// a FAT driver treats an orphaned long name.
class LongNameAssembler {
 public:
  // Drops the pieces taken so far.
  void Reset() { pieces_ = 0; }

  // Takes the long-name entry at e (DIR_Attr under kAttrLongNameMask is
  // kAttrLongName).
  void TakeLongEntry(const std::uint8_t* e);

  // Writes to *out the long name for the short entry with this DIR_Name (as
  // stored), as UTF-8, or empties it when the pieces before it do not make
  // one. Resets in every case. When lossyUnits is not null, it gets the
  // name's units (up to the terminator) if the UTF-8 lost some (a surrogate
  // without its partner), else an empty span; the units stay valid until the
  // next long-name entry is taken.
  void TakeShortEntry(const std::uint8_t* name11, std::string* out,
                      std::span<const std::uint16_t>* lossyUnits = nullptr);

  // The first character of the long name that TakeShortEntry would write
  // for this DIR_Name, as a code point (U+FFFD for a surrogate without its
  // partner); 0 when there is no long name. Takes nothing and resets
  // nothing.
  std::uint32_t FirstCodePoint(const std::uint8_t* name11) const;

 private:
  // 255 characters and a terminator need 20 pieces.
  static constexpr std::uint8_t kMaxPieces = 20;

  std::array<std::uint16_t, std::size_t{kMaxPieces} * kLdirUnits> units_{};
  std::uint8_t pieces_ = 0;  // 0: no sequence under way
  std::uint8_t expected_ = 0;
  std::uint8_t checksum_ = 0;
};

}  // namespace fatextents::fatview
