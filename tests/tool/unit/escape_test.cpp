// The escaping of names for the terminal and XML, and the repair of text
// into valid UTF-8, over bytes that no volume made by a FAT driver holds but
// a path given on the command line may: overlong forms, UTF-8-encoded
// surrogates, sequences cut short.
#include "text/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8.h"

namespace fatextents::tool {
namespace {

struct EscapeCase {
  const char* what;
  std::string in;
  std::string terminal;  // TerminalText
  std::string name;      // TerminalName
  std::string valid;     // ValidUtf8
};

TEST(EscapeTest, EveryByteThatCouldActIsShownAsAnEscape) {
  const std::vector<EscapeCase> cases = {
      {"plain ASCII is as it is", "/DCIM/x.jpg", "/DCIM/x.jpg", "\\x2fDCIM\\x2fx.jpg",
       "/DCIM/x.jpg"},
      {"an overlong slash is no slash",
       "a\xC0\xAF"
       "b",
       "a\\xc0\\xafb", "a\\xc0\\xafb",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"a surrogate in UTF-8 is three stray bytes", "\xED\xA0\x80", "\\xed\\xa0\\x80",
       "\\xed\\xa0\\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a sequence cut short", "x\xE2\x82", "x\\xe2\\x82", "x\\xe2\\x82",
       "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"NUL and ESC", std::string("a\0\x1b", 3), "a\\x00\\x1b", "a\\x00\\x1b",
       std::string("a\0\x1b", 3)},
      {"C1 CSI and the line separator", "\xC2\x9B\xE2\x80\xA8", "\\u009b\\u2028", "\\u009b\\u2028",
       "\xC2\x9B\xE2\x80\xA8"},
      {"a backslash is an escape in a name only", "C:\\x", "C:\\x", "C:\\x5cx", "C:\\x"},
      {"U+FFFD and a 4-byte character stay", "\xEF\xBF\xBD\xF0\x9F\x98\x80",
       "\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xF0\x9F\x98\x80",
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(TerminalText(c.in), c.terminal) << c.what;
    EXPECT_EQ(TerminalName(c.in), c.name) << c.what;
    EXPECT_EQ(ValidUtf8(c.in), c.valid) << c.what;
    EXPECT_TRUE(IsValidUtf8(ValidUtf8(c.in))) << c.what;
  }
}

TEST(EscapeTest, XmlGetsEntitiesAfterTheEscapes) {
  EXPECT_EQ(XmlText("<a href=\"x\">&'\x1b\xEF\xBF\xBE\xFF"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&apos;\\x1b\\ufffe\\xff");
}

// The names of the JSON and CSV paths: only "/" and "\" escaped, so that
// undoing the two escapes gives the name back, whatever it holds.
TEST(EscapeTest, PlainNamesEscapeTheSeparatorsAlone) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DCIM", "DCIM"},
      {"a/b", "a\\x2fb"},
      {"a\\b", "a\\x5cb"},
      {"back\\x2f", "back\\x5cx2f"},  // reads like an escape: its "\" is escaped
      {"//", "\\x2f\\x2f"},
      {std::string("nul\0\x1b\xe9", 6), std::string("nul\0\x1b\xe9", 6)},  // left to JSON and CSV
      {"", ""},
  };
  for (const auto& [name, plain] : cases) {
    std::string slow = "/";
    std::string fast = "/";
    AppendPlainName(name, &slow);
    AppendPlainNameFast(name, &fast);
    EXPECT_EQ(slow, "/" + plain) << name;
    EXPECT_EQ(fast, slow) << name;
  }
}

TEST(EscapeTest, CsvTextEscapesControlCharactersAlone) {
  EXPECT_EQ(CsvText(std::string("a\0b\r\n\x1b\x7f,\"\\\xc3\xa9", 12)),
            "a\\x00b\\x0d\\x0a\\x1b\\x7f,\"\\\xc3\xa9");
}

TEST(EscapeTest, HexIsTwoLowerCaseDigitsAByte) {
  EXPECT_EQ(HexBytes(std::string("\x00\x0f\xe9\xff", 4)), "000fe9ff");
  EXPECT_EQ(HexBytes(""), "");
}

}  // namespace
}  // namespace fatextents::tool
