// OEM code pages: the character sets in which 8.3 names are stored. A volume
// does not say which one its names use; the reader is told. Most pages give
// each byte a character; the double-byte pages of East Asian systems (932,
// 936, 949, 950) spell many characters with a lead byte and a trail byte,
// and a trail byte may be any of 0x40 to 0xFE, '\' (0x5C) included.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fatextents::fatview {

// An OEM code page: its bytes and byte pairs as Unicode code points, built
// once from the system's converter (glibc iconv, "IBM850", "CP932", ...).
// Bytes 0x00 to 0x7F are ASCII in every page, where they stand alone. Copies
// share one table, and a page is safe to share between threads.
class CodePage {
 public:
  CodePage() = default;
  CodePage(const CodePage& other) : number_(other.number_), table_(other.table_.load()) {}
  CodePage& operator=(const CodePage& other) {
    if (this != &other) {
      number_ = other.number_;
      table_.store(other.table_.load());
    }
    return *this;
  }

  // Loads the page of that number (437, 850, 866, ...), known to the system
  // as "IBM<n>" or "CP<n>". False, *out unchanged, when the system cannot
  // convert that page or the page does not keep ASCII in its low half (EBCDIC
  // pages, for instance). Each page is built at its first load and shared
  // from then on.
  static bool Load(unsigned number, CodePage* out);

  // The page of that number, built only when a byte past ASCII is first
  // decoded or a code point past ASCII encoded: nearly every volume's names
  // are ASCII, and building a page loads the system's converter. When the
  // system cannot convert the page, every byte past ASCII then decodes to
  // U+FFFD and no code point past ASCII encodes.
  static CodePage Deferred(unsigned number);

  unsigned number() const { return number_; }

  // The code point of an OEM byte that stands alone; U+FFFD where the byte
  // stands for none, a lead byte included.
  std::uint32_t Decode(std::uint8_t byte) const {
    return byte < 0x80 ? byte : Built().decode[byte - 0x80];
  }

  // True when the byte starts a two-byte character in this page.
  bool IsLeadByte(std::uint8_t byte) const {
    return byte >= 0x80 && !Built().pairs.empty() && Built().lead[byte - 0x80];
  }

  // The character of the OEM bytes at pos (below oem.size()), pos moved past
  // its one or two bytes: U+FFFD for a byte or a pair that stands for none,
  // and for a lead byte with no byte after it.
  std::uint32_t DecodeAt(std::string_view oem, std::size_t& pos) const;

  // The OEM byte of a code point; false when the page has none. A code point
  // that two bytes stand for is encoded as the lower byte.
  bool Encode(std::uint32_t codePoint, std::uint8_t* byte) const;

  // OEM bytes (an 8.3 name) as UTF-8, character by character; a byte or a
  // pair that stands for no character becomes U+FFFD.
  std::string DecodeToUtf8(std::string_view oem) const;

 private:
  struct Reverse {
    std::uint32_t codePoint;
    std::uint8_t byte;
  };
  // The bytes 0x80 to 0xFF of a page, and its pairs where it has any.
  struct Table {
    std::array<std::uint32_t, 128> decode{};
    // Of a double-byte page: which of 0x80 to 0xFF are lead bytes, and the
    // code point of each pair at (lead - 0x80) * 256 + trail. Empty for a
    // page of single bytes.
    std::array<bool, 128> lead{};
    std::vector<std::uint32_t> pairs;
    // The bytes that stand for a character, by code point; the first
    // reverseCount are used.
    std::array<Reverse, 128> reverse{};
    std::uint32_t reverseCount = 0;
  };

  // The page's table, built at the first call of any copy of a deferred
  // page; a table of U+FFFD when it cannot be built.
  const Table& Built() const;
  // The shared table of a page, built at its first call; nullptr when the
  // system cannot convert the page.
  static const Table* Shared(unsigned number);
  static bool Build(unsigned number, Table* table);

  unsigned number_ = 0;
  mutable std::atomic<const Table*> table_{nullptr};
};

}  // namespace fatextents::fatview
