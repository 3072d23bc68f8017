// OEM code pages: the 8-bit character sets in which 8.3 names are stored. A
// volume does not say which one its names use; the reader is told.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fatextents::fatview {

// An OEM code page: its 256 bytes as Unicode code points, built once from the
// system's converter (glibc iconv, "IBM850", "IBM437", ...). Bytes 0x00 to
// 0x7F are ASCII in every page. A copy is a plain value, safe to share
// between threads.
class CodePage {
 public:
  // Loads the page of that number (437, 850, 866, ...), known to the system
  // as "IBM<n>" or "CP<n>". False, *out unchanged, when the system cannot
  // convert that page or the page does not keep ASCII in its low half (EBCDIC
  // pages, for instance). Each page is built at its first load and copied
  // from then on.
  static bool Load(unsigned number, CodePage* out);

  unsigned number() const { return number_; }

  // The code point of an OEM byte; U+FFFD where the byte stands for none.
  std::uint32_t Decode(std::uint8_t byte) const { return decode_[byte]; }

  // The OEM byte of a code point; false when the page has none. A code point
  // that two bytes stand for is encoded as the lower byte.
  bool Encode(std::uint32_t codePoint, std::uint8_t* byte) const;

  // OEM bytes (an 8.3 name) as UTF-8; a byte that stands for no character
  // becomes U+FFFD.
  std::string DecodeToUtf8(std::string_view oem) const;

 private:
  struct Reverse {
    std::uint32_t codePoint;
    std::uint8_t byte;
  };

  unsigned number_ = 0;
  std::array<std::uint32_t, 256> decode_{};
  // The bytes 0x80 to 0xFF that stand for a character, by code point; the
  // first reverseCount_ are used.
  std::array<Reverse, 128> reverse_{};
  std::uint32_t reverseCount_ = 0;

  static bool Build(unsigned number, CodePage* page);
};

}  // namespace fatextents::fatview
