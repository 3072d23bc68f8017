// 8.3 names as DIR_Name stores them: the blank padding taken off, every
// other byte kept.
#include "ondisk/short_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fatextents {
namespace {

TEST(OnDiskShortName, PaddingGoesAndEveryOtherByteStays) {
  struct Case {
    std::string name11;
    std::string formatted;
  };
  const Case cases[] = {
      {"FOO     TXT", "FOO.TXT"},
      {"README     ", "README"},
      {"ABCDEFGHIJK", "ABCDEFGH.IJK"},
      {"A B     C D", "A B.C D"},   // blanks inside stay
      {"AB  CD  E  ", "AB  CD.E"},  // only the trailing ones go
      {"        TXT", ".TXT"},      // a blank base name
      {"           ", ""},          // nothing but padding
      {std::string("A\0      X  ", 11), std::string("A\0.X", 4)},
      {"\xE5X      \x80\xFF ", "\xE5X.\x80\xFF"},  // bytes past ASCII
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.name11.size(), 11u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.name11.data());
    std::string out = "left over from before";
    FormatShortName(bytes, &out);
    EXPECT_EQ(out, c.formatted) << c.name11;
    const ShortNameLengths lengths = MeasureShortName(bytes);
    const std::size_t dot = c.formatted.rfind('.');
    EXPECT_EQ(lengths.base, dot == std::string::npos ? c.formatted.size() : dot) << c.name11;
    EXPECT_EQ(lengths.ext, dot == std::string::npos ? 0 : c.formatted.size() - dot - 1) << c.name11;
  }
}

}  // namespace
}  // namespace fatextents
