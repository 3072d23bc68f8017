// 8.3 names in the double-byte OEM code pages of East Asian systems (932,
// 936, 949, 950): a lead byte and a trail byte make one character, and the
// trail byte may be a backslash. The pages decode whole characters, and the
// library finds such names, on a real image whose entries are given those
// bytes, with the runs mshowfat gives for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatextents.h"
#include "fatview/code_page.h"
#include "platform/platform.h"
#include "support/list_runs.h"
#include "support/mtools_image.h"

namespace fatextents::testing {
namespace {

struct DecodeCase {
  const char* what;
  unsigned page;
  std::string oem;
  std::string utf8;
};

const DecodeCase kDecodes[] = {
    {"cp932_kanji_then_ascii", 932,
     "\x88\x9f"
     "ABC.TXT",
     "亜ABC.TXT"},
    {"cp932_trail_byte_is_a_backslash", 932, "\x83\x5c", "ソ"},
    {"cp932_trail_byte_is_a_bar", 932, "\x83\x7c", "ポ"},
    {"cp932_half_width_katakana_stand_alone", 932, "\xb1\xb2", "ｱｲ"},
    {"cp932_lead_byte_without_its_trail", 932, "AB\x88", "AB\xef\xbf\xbd"},
    {"cp936_hanzi", 936, "\xd6\xd0\xce\xc4", "中文"},
    {"cp949_hangul", 949, "\xc7\xd1\xb1\xdb", "한글"},
    {"cp950_hanzi_trail_backslash", 950, "\xa5\x5c", "功"},
};

class DoubleByteDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DoubleByteDecode, DecodesWholeCharacters) {
  const DecodeCase& c = GetParam();
  fatview::CodePage page;
  ASSERT_TRUE(fatview::CodePage::Load(c.page, &page));
  EXPECT_EQ(page.DecodeToUtf8(c.oem), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Pages, DoubleByteDecode, ::testing::ValuesIn(kDecodes),
                         [](const ::testing::TestParamInfo<DecodeCase>& p) {
                           return std::string(p.param.what);
                         });

TEST(DoubleBytePage, SingleBytePagesHaveNoLeadBytes) {
  fatview::CodePage page;
  ASSERT_TRUE(fatview::CodePage::Load(850, &page));
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_FALSE(page.IsLeadByte(static_cast<std::uint8_t>(b))) << b;
  }
}

constexpr char kDrive = 'K';

// Gives the 8.3 entry stored as `ascii` (11 bytes, as DIR_Name holds it) the
// name `oem` instead; false when no such entry is in the image.
bool Rename(std::vector<std::uint8_t>* bytes, const std::string& ascii, const std::string& oem) {
  const auto at = std::search(bytes->begin(), bytes->end(), ascii.begin(), ascii.end());
  if (at == bytes->end()) {
    return false;
  }
  std::copy(oem.begin(), oem.end(), at);
  return true;
}

class DoubleByteRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetPlatform(NativePlatform());
    VolData = VOL_DATA{};
  }
  void TearDown() override {
    ExitGetFATFileExtents();
    BindDriveLetter(kDrive, nullptr);
    SetShortNameCodePage(850);
    SetPlatform(previous_);
    VolData = VOL_DATA{};
  }

 private:
  PlatformOps previous_{};
};

TEST_F(DoubleByteRequest, KanjiNamesAndBackslashTrailBytesAreFoundInCp932) {
  MtoolsImage image({.fatBits = 16, .sizeKiB = 16384});
  ASSERT_TRUE(image.ok()) << image.error();
  // ASCII names of the lengths of the double-byte ones, renamed below; the
  // clusters stay where mtools put them.
  ASSERT_TRUE(image.Write("/XXABC.TXT", std::string(3000, 'a'))) << image.error();
  ASSERT_TRUE(image.Write("/XY.TXT", std::string(5000, 'b'))) << image.error();
  ASSERT_TRUE(image.Mkdir("/XZ")) << image.error();
  ASSERT_TRUE(image.Write("/XZ/IN.TXT", std::string(7000, 'c'))) << image.error();
  std::vector<MtoolsRun> first;
  std::vector<MtoolsRun> second;
  std::vector<MtoolsRun> inner;
  ASSERT_TRUE(image.ShowFat("/XXABC.TXT", &first));
  ASSERT_TRUE(image.ShowFat("/XY.TXT", &second));
  ASSERT_TRUE(image.ShowFat("/XZ/IN.TXT", &inner));

  std::vector<std::uint8_t> bytes = image.Bytes();
  ASSERT_TRUE(Rename(&bytes, "XXABC   TXT", "\x88\x9f"));  // 亜ABC.TXT
  ASSERT_TRUE(Rename(&bytes, "XY      TXT", "\x83\x5c"));  // ソ.TXT
  ASSERT_TRUE(Rename(&bytes, "XZ         ", "\x95\x5c"));  // 表, a directory
  const std::string path = image.directory() + "/kanji.img";
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
  }

  ASSERT_EQ(SetShortNameCodePage(932), 1);
  ASSERT_EQ(BindDriveLetter(kDrive, path.c_str()), 1);
  ASSERT_EQ(InitializeGetFATFileExtents(kDrive), 1);
  bool ok = false;
  EXPECT_EQ(RequestedRuns("K:\\亜ABC.TXT", &ok), first);
  EXPECT_TRUE(ok);
  EXPECT_EQ(RequestedRuns("K:\\ソ.txt", &ok), second);
  EXPECT_TRUE(ok);
  EXPECT_EQ(RequestedRuns("K:\\表\\in.txt", &ok), inner);
  EXPECT_TRUE(ok);

  // Read a byte at a time, the names stand for nothing typed.
  ASSERT_EQ(SetShortNameCodePage(850), 1);
  EXPECT_EQ(RequestedRuns("K:\\亜ABC.TXT", &ok), std::vector<MtoolsRun>{});
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace fatextents::testing
