// Matching a host path component against a directory entry: by its long
// name, by its short name's bytes, or through a code page by the characters
// they stand for, all folded case-insensitively.
#include "fatview/name_folding.h"

#include <gtest/gtest.h>

#include "fatview/code_page.h"
#include "fatview/dir_entry.h"

namespace fatextents::fatview {
namespace {

TEST(NameFolding, NameMatchesLongOrShortName) {
  DirEntry entry;
  entry.shortName = "CAF\x90NO~1.JPG";
  entry.longName = "Café Noël.jpg";
  struct Case {
    const char* component;
    bool matches;
  };
  const Case cases[] = {
      {"Café Noël.jpg", true},   {"CAFÉ NOËL.JPG", true},
      {"café noël.jpg", true},   {"caf\x90no~1.jpg", true},
      {"Cafe Noel.jpg", false},  {"Café Noël.jp", false},
      {"Café Noël.jpgx", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameMatches(entry, c.component), c.matches) << c.component;
  }
  DirEntry plain;
  plain.shortName = "README.TXT";
  EXPECT_TRUE(NameMatches(plain, "readme.txt"));
  EXPECT_FALSE(NameMatches(plain, "")) << "no long name is no empty long name";
  // Greek and Cyrillic fold too: accented small letters, final sigma, Ё.
  DirEntry greek;
  greek.shortName = "12345~1";
  greek.longName = "Σοφίας ταξίδι и ёлка";
  EXPECT_TRUE(NameMatches(greek, "ΣΟΦΊΑΣ ΤΑΞΊΔΙ И ЁЛКА"));
  EXPECT_FALSE(NameMatches(greek, "ΣΟΦΙΑΣ ΤΑΞΙΔΙ И ЁЛКА")) << "Ί is not Ι";
}

// Through a code page a short name matches the characters its bytes stand
// for, folded as long names are; its own bytes still match, and a byte that
// stands for no character matches nothing typed.
TEST(NameFolding, ShortNamesMatchThroughTheCodePage) {
  CodePage cp850;
  CodePage cp866;
  ASSERT_TRUE(CodePage::Load(850, &cp850));
  ASSERT_TRUE(CodePage::Load(866, &cp866));
  struct Case {
    const char* shortName;
    const CodePage* page;
    const char* component;
    bool matches;
  };
  const Case cases[] = {
      {"R\x90SUM\x90.TXT", &cp850, "RÉSUMÉ.TXT", true},
      {"R\x90SUM\x90.TXT", &cp850, "résumé.txt", true},
      {"R\x90SUM\x90.TXT", &cp850, "r\x90sum\x90.txt", true},
      {"R\x90SUM\x90.TXT", nullptr, "RÉSUMÉ.TXT", false},
      {"R\x90SUM\x90.TXT", &cp866, "RÉSUMÉ.TXT", false},
      {"R\x90SUM\x90.TXT", &cp866, "RРSUMР.TXT", true},
      {"R\x90SUM\x90.TXT", &cp850, "RÉSUMÉ.TX", false},
      {"R\x90SUM\x90.TXT", &cp850, "RÉSUMÉ.TXTX", false},
      {"\x8E\x92\x97\xF0\x92.TXT", &cp866, "отчёт.txt", true},
      {"\x8E\x92\x97\xF0\x92.TXT", &cp866, "ОТЧЕТ.TXT", false},  // Е is not Ё
      {"README.TXT", &cp850, "readme.txt", true},
  };
  for (const Case& c : cases) {
    DirEntry entry;
    entry.shortName = c.shortName;
    EXPECT_EQ(NameMatches(entry, c.component, c.page), c.matches) << c.component;
  }
  // Byte 0xDB of the Thai page 874 stands for no character.
  CodePage thai;
  ASSERT_TRUE(CodePage::Load(874, &thai));
  ASSERT_EQ(thai.Decode(0xDB), 0xFFFDu);
  DirEntry entry;
  entry.shortName = "A\xDB";
  EXPECT_FALSE(NameMatches(entry, "A\xEF\xBF\xBD", &thai)) << "U+FFFD typed";
}

}  // namespace
}  // namespace fatextents::fatview
