// Putting VFAT long names together from their entries.
#include "fatview/long_name.h"

#include "fatview/name_folding.h"
#include "ondisk/byte_order.h"
#include "ondisk/short_name.h"

namespace fatextents::fatview {

void LongNameAssembler::TakeLongEntry(const std::uint8_t* e) {
  const std::uint8_t ordinal = e[kLdirOrd] & kLdirOrdinalMask;
  if (e[kLdirType] != 0 || ordinal == 0 || ordinal > kMaxPieces) {
    Reset();
    return;
  }
  if ((e[kLdirOrd] & kLdirLastEntry) != 0) {
    // No fill: a sequence is used only when every piece from this one down
    // to 1 came, and then each of its units was written.
    pieces_ = ordinal;
    checksum_ = e[kLdirChksum];
  } else if (pieces_ == 0 || ordinal != expected_ || e[kLdirChksum] != checksum_) {
    Reset();
    return;
  }
  std::uint16_t* piece = units_.data() + std::size_t{ordinal - 1u} * kLdirUnits;
  for (std::size_t i = 0; i < kLdirName1Units; ++i) {
    piece[i] = LoadLe16(e + kLdirName1 + 2 * i);
  }
  for (std::size_t i = 0; i < kLdirName2Units; ++i) {
    piece[kLdirName1Units + i] = LoadLe16(e + kLdirName2 + 2 * i);
  }
  for (std::size_t i = 0; i < kLdirName3Units; ++i) {
    piece[kLdirName1Units + kLdirName2Units + i] = LoadLe16(e + kLdirName3 + 2 * i);
  }
  expected_ = static_cast<std::uint8_t>(ordinal - 1u);
}

namespace {

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

}  // namespace

std::uint32_t LongNameAssembler::FirstCodePoint(const std::uint8_t* name11) const {
  if (pieces_ == 0 || expected_ != 0 || ShortNameChecksum(name11) != checksum_) {
    return 0;
  }
  const std::uint32_t unit = units_[0];
  if (IsHighSurrogate(unit) && IsLowSurrogate(units_[1])) {
    return 0x10000 + ((unit - 0xD800) << 10) + (units_[1] - 0xDC00u);
  }
  return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? 0xFFFD : unit;
}

void LongNameAssembler::TakeShortEntry(const std::uint8_t* name11, std::string* out,
                                       std::span<const std::uint16_t>* lossyUnits) {
  out->clear();
  if (lossyUnits != nullptr) {
    *lossyUnits = {};
  }
  if (pieces_ != 0 && expected_ == 0 && ShortNameChecksum(name11) == checksum_) {
    // Put together in a buffer and handed over once: at most 3 bytes a
    // unit (a surrogate pair, two units, makes 4).
    std::array<char, std::size_t{kMaxPieces} * kLdirUnits * 3> utf8;
    char* end = utf8.data();
    const std::size_t count = std::size_t{pieces_} * kLdirUnits;
    bool lossy = false;
    std::size_t i = 0;
    // Nearly every name is ASCII: eight units at a time while none of them
    // is past ASCII or the terminator.
    constexpr std::size_t kBatch = 8;
    for (; i + kBatch <= count; i += kBatch) {
      std::uint32_t outside = 0;
      for (std::size_t k = 0; k < kBatch; ++k) {
        outside |= static_cast<std::uint16_t>(units_[i + k] - 1u) >= 0x7Fu ? 1u : 0u;
      }
      if (outside != 0) {
        break;
      }
      for (std::size_t k = 0; k < kBatch; ++k) {
        end[k] = static_cast<char>(units_[i + k]);
      }
      end += kBatch;
    }
    for (; i < count; ++i) {
      const std::uint32_t unit = units_[i];
      if (unit == 0) {
        break;
      }
      if (unit < 0x80) {
        *end++ = static_cast<char>(unit);
      } else if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units_[i + 1])) {
        end = PutUtf8(end, 0x10000 + ((unit - 0xD800) << 10) + (units_[i + 1] - 0xDC00u));
        ++i;
      } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
        end = PutUtf8(end, 0xFFFD);  // a surrogate without its partner
        lossy = true;
      } else {
        end = PutUtf8(end, unit);
      }
    }
    out->assign(utf8.data(), end);
    if (lossy && lossyUnits != nullptr) {
      *lossyUnits = std::span<const std::uint16_t>(units_.data(), i);
    }
  }
  Reset();
}

}  // namespace fatextents::fatview
