// The exFAT up-case table: the upper case of every UTF-16 unit, expanded
// from its stored form (0xFFFF then a count: that many units map to
// themselves), and names compared without regard to case through it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fatextents::exfat {

class UpcaseTable {
 public:
  // Until Load: the mandatory mappings only, a-z to A-Z.
  UpcaseTable();

  // Expands a stored table. Units the table does not reach map to
  // themselves. False when the table holds more mappings than there are
  // units, or an odd byte (it is used as far as it goes).
  bool Load(std::span<const std::uint8_t> stored);

  std::uint16_t Upcase(std::uint16_t unit) const { return map_[unit]; }
  // The units below 0x80 map as the mandatory mappings say and no more:
  // a-z to A-Z, the rest to themselves (a name of them can be up-cased
  // without the table).
  bool asciiPlain() const { return asciiPlain_; }

  // The two names are equal once up-cased, unit for unit.
  bool EqualIgnoringCase(std::span<const std::uint16_t> a, std::span<const std::uint16_t> b) const;

  // The NameHash of a name: its units up-cased through this table.
  std::uint16_t NameHashOf(std::span<const std::uint16_t> name) const;

  // The most bytes a stored table can need: every unit's mapping.
  static constexpr std::uint64_t kMaxStoredBytes = std::uint64_t{65536} * 2;

 private:
  void NoteAscii();

  std::vector<std::uint16_t> map_;
  bool asciiPlain_ = false;
};

}  // namespace fatextents::exfat
