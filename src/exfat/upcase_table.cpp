// The up-case table's expansion and the comparisons through it.
#include "exfat/upcase_table.h"

#include "exfat/checksums.h"
#include "ondisk/byte_order.h"

namespace fatextents::exfat {
namespace {

constexpr std::uint32_t kUnits = 65536;
constexpr std::uint16_t kIdentityRun = 0xFFFF;

// Every unit mapped to itself, built once: a table starts as a copy of it
// rather than as a loop over 65,536 units at every volume opened.
const std::vector<std::uint16_t>& Identity() {
  static const std::vector<std::uint16_t> identity = [] {
    std::vector<std::uint16_t> units(kUnits);
    for (std::uint32_t u = 0; u < kUnits; ++u) {
      units[u] = static_cast<std::uint16_t>(u);
    }
    return units;
  }();
  return identity;
}

}  // namespace

UpcaseTable::UpcaseTable() : map_(Identity()) {
  for (std::uint32_t u = 'a'; u <= 'z'; ++u) {
    map_[u] = static_cast<std::uint16_t>(u - ('a' - 'A'));
  }
  NoteAscii();
}

void UpcaseTable::NoteAscii() {
  asciiPlain_ = true;
  for (std::uint32_t u = 0; u < 0x80; ++u) {
    const std::uint32_t plain = u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
    asciiPlain_ = asciiPlain_ && map_[u] == plain;
  }
}

bool UpcaseTable::Load(std::span<const std::uint8_t> stored) {
  map_ = Identity();
  const std::size_t units = stored.size() / 2;
  std::uint32_t next = 0;  // the unit whose mapping comes next
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint16_t value = LoadLe16(stored.data() + 2 * i);
    if (next >= kUnits) {
      NoteAscii();
      return false;
    }
    // 0xFFFF with a count after it is a run of units that map to
    // themselves; a 0xFFFF that ends the table is the mapping of U+FFFF.
    if (value == kIdentityRun && i + 1 < units) {
      next += LoadLe16(stored.data() + 2 * (i + 1));
      ++i;
      continue;
    }
    map_[next++] = value;
  }
  NoteAscii();
  return next <= kUnits && stored.size() % 2 == 0;
}

bool UpcaseTable::EqualIgnoringCase(std::span<const std::uint16_t> a,
                                    std::span<const std::uint16_t> b) const {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (map_[a[i]] != map_[b[i]]) {
      return false;
    }
  }
  return true;
}

std::uint16_t UpcaseTable::NameHashOf(std::span<const std::uint16_t> name) const {
  std::uint16_t sum = 0;
  for (const std::uint16_t unit : name) {
    sum = NameHashAdd(sum, map_[unit]);
  }
  return sum;
}

}  // namespace fatextents::exfat
