// A name's units checked as a File entry set is decoded, straight from its
// File Name entries: whether any may not be in a name, and whether all are
// ASCII, with the name's text then.
//
// An entry's 15 units are read in the eight 16-bit lanes of two SSE2
// registers where there are any (units 0-7, and 7-14 from the entry's last
// 16 bytes), the lanes past the name's end masked off, and packed into the
// 16 bytes of one, which are the name's chars when all are below 0x80; the
// forbidden units are then the bytes below 0x20 and nine more, each a
// compare for equality. Read straight from the entry, not from a copy just
// stored, which a load of other bounds would wait on. Inline: it is every
// File Name entry of a listing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exfat/name_text.h"
#include "ondisk/byte_order.h"

namespace fatextents::exfat {

// Chars past a name's end that NameScan::Add may write into its text.
inline constexpr std::size_t kNameScanTextPad = 16;

class NameScan {
 public:
  // The first n units (n at most 15) of a File Name entry's 30 bytes of
  // name (stored little-endian at bytes), the name's units from index at;
  // their chars go to text + at, of which the first n are the units' low
  // bytes when all are ASCII (text has room for at + kNameScanTextPad).
  void Add(const std::uint8_t* bytes, std::size_t n, std::size_t at, char* text);
  // Some unit added is one IsForbiddenNameUnit names.
  bool forbidden() const { return forbidden_ != 0; }
  // All units added are below 0x80 (the text is then the name's).
  bool ascii() const { return nonAscii_ == 0; }

 private:
  std::uint32_t forbidden_ = 0;
  std::uint32_t nonAscii_ = 0;
};

#if defined(__SSE2__)
inline void NameScan::Add(const std::uint8_t* bytes, std::size_t n, std::size_t at, char* text) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 14));
  const auto count = static_cast<char>(n);
  const __m128i units16 = _mm_set1_epi16(count);
  const __m128i lowUnits =
      _mm_and_si128(low, _mm_cmpgt_epi16(units16, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m128i highUnits =
      _mm_and_si128(high, _mm_cmpgt_epi16(units16, _mm_setr_epi16(7, 8, 9, 10, 11, 12, 13, 14)));
  // Any bit above the low 7 in a unit of the name.
  const __m128i above =
      _mm_and_si128(_mm_or_si128(lowUnits, highUnits), _mm_set1_epi16(static_cast<short>(0xFF80)));
  const std::uint32_t nonAscii =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(above, zero))) ^ 0xFFFFu;
  nonAscii_ |= nonAscii;
  // Units 0-7 and 8-14 as 15 chars (a 16th of 0), their own values when
  // all are ASCII.
  const __m128i chars = _mm_packus_epi16(lowUnits, _mm_srli_si128(highUnits, 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + at), chars);
  if (nonAscii == 0) {
    // chars - 0x1F, saturated at 0, is 0 exactly for a char <= 0x1F.
    __m128i hit = _mm_cmpeq_epi8(_mm_subs_epu8(chars, _mm_set1_epi8(0x1F)), zero);
    for (const char c : {'"', '*', '/', ':', '<', '>', '?', '\\', '|'}) {
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chars, _mm_set1_epi8(c)));
    }
    const __m128i inName = _mm_cmpgt_epi8(
        _mm_set1_epi8(count), _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    forbidden_ |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(hit, inName)));
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    forbidden_ |= IsForbiddenNameUnit(LoadLe16(bytes + std::size_t{2} * k)) ? 1u : 0u;
  }
}
#else
inline void NameScan::Add(const std::uint8_t* bytes, std::size_t n, std::size_t at, char* text) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint16_t unit = LoadLe16(bytes + std::size_t{2} * k);
    nonAscii_ |= unit & 0xFF80u;
    forbidden_ |= IsForbiddenNameUnit(unit) ? 1u : 0u;
    text[at + k] = static_cast<char>(unit);
  }
}
#endif

}  // namespace fatextents::exfat
