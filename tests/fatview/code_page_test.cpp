// OEM code pages from the system's converter: known bytes of each page, the
// round trip through Encode, and pages that cannot be used.
#include "fatview/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fatextents::fatview {
namespace {

struct KnownByte {
  unsigned page;
  std::uint8_t byte;
  std::uint32_t codePoint;
};

// Bytes whose characters differ between the pages, from the pages' charts.
constexpr KnownByte kKnownBytes[] = {
    {437, 0x90, 0x00C9},  // É
    {437, 0x9B, 0x00A2},  // ¢ (ø in 850 and 865)
    {437, 0xE1, 0x00DF},  // ß
    {850, 0x90, 0x00C9},  // É
    {850, 0x9B, 0x00F8},  // ø
    {850, 0xD5, 0x0131},  // dotless i (€ in 858)
    {852, 0x9F, 0x010D},  // č
    {852, 0xA5, 0x0105},  // ą
    {857, 0x98, 0x0130},  // İ
    {857, 0x9F, 0x015F},  // ş
    {858, 0xD5, 0x20AC},  // €
    {860, 0x84, 0x00E3},  // ã
    {863, 0x84, 0x00C2},  // Â
    {865, 0x9B, 0x00F8},  // ø
    {865, 0xAF, 0x00A4},  // ¤
    {866, 0x80, 0x0410},  // А
    {866, 0xA0, 0x0430},  // а
    {866, 0xF0, 0x0401},  // Ё
};

TEST(CodePageTest, KnownBytesDecodeToTheirCharacters) {
  for (const KnownByte& known : kKnownBytes) {
    CodePage page;
    ASSERT_TRUE(CodePage::Load(known.page, &page)) << known.page;
    EXPECT_EQ(page.number(), known.page);
    EXPECT_EQ(page.Decode(known.byte), known.codePoint)
        << "page " << known.page << " byte " << int{known.byte};
    std::uint8_t byte = 0;
    ASSERT_TRUE(page.Encode(known.codePoint, &byte)) << known.page;
    EXPECT_EQ(byte, known.byte) << known.page;
  }
}

TEST(CodePageTest, EveryByteOfEveryPageRoundTrips) {
  for (const unsigned number : {437u, 850u, 852u, 857u, 858u, 860u, 863u, 865u, 866u}) {
    CodePage page;
    ASSERT_TRUE(CodePage::Load(number, &page)) << number;
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint32_t cp = page.Decode(static_cast<std::uint8_t>(b));
      if (b < 0x80) {
        EXPECT_EQ(cp, b) << number;  // the low half is ASCII
      }
      if (cp == 0xFFFD) {
        continue;
      }
      std::uint8_t byte = 0;
      ASSERT_TRUE(page.Encode(cp, &byte)) << number << " byte " << b;
      EXPECT_EQ(page.Decode(byte), cp) << number << " byte " << b;
    }
  }
}

TEST(CodePageTest, CharactersAPageLacksDoNotEncode) {
  CodePage page;
  ASSERT_TRUE(CodePage::Load(850, &page));
  std::uint8_t byte = 0x55;
  EXPECT_FALSE(page.Encode(0x0410, &byte));  // Cyrillic А
  EXPECT_FALSE(page.Encode(0x20AC, &byte));  // € is in 858, not 850
  EXPECT_FALSE(page.Encode(0xFFFD, &byte));
  EXPECT_EQ(byte, 0x55);
}

TEST(CodePageTest, ShortNamesDecodeToUtf8) {
  CodePage cp850;
  CodePage cp866;
  ASSERT_TRUE(CodePage::Load(850, &cp850));
  ASSERT_TRUE(CodePage::Load(866, &cp866));
  EXPECT_EQ(cp850.DecodeToUtf8("R\x90SUM\x90.TXT"), "RÉSUMÉ.TXT");
  EXPECT_EQ(cp866.DecodeToUtf8("\x8F\x90\x88\x82\x85\x92.TXT"), "ПРИВЕТ.TXT");
  EXPECT_EQ(cp850.DecodeToUtf8(""), "");
}

TEST(CodePageTest, PagesThatCannotServeShortNamesAreRefused) {
  CodePage page;
  ASSERT_TRUE(CodePage::Load(866, &page));
  // 0 and 9999 are no code page; 37 is an EBCDIC page, whose low half is not
  // ASCII.
  for (const unsigned number : {0u, 9999u, 37u}) {
    EXPECT_FALSE(CodePage::Load(number, &page)) << number;
    EXPECT_EQ(page.number(), 866u) << "a refused load leaves the page as it was";
  }
}

}  // namespace
}  // namespace fatextents::fatview
