// A short path answered in the ANSI code page, as GetShortPathNameA answers
// on Windows, while the volume's 8.3 names hold OEM bytes: the request
// converts the upper-cased short form to the OEM code page through the
// platform before its byte-wise walk. The conversion here stands in for
// CharToOemA between Windows-1252 and CP850.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/request_fixture.h"

namespace fatextents::testing {
namespace {

// The few characters the cases use, Windows-1252 to CP850: É, é, Ü.
void AnsiToCp850(char* text) {
  for (; *text != '\0'; ++text) {
    switch (static_cast<unsigned char>(*text)) {
      case 0xC9:
        *text = static_cast<char>(0x90);
        break;
      case 0xE9:
        *text = static_cast<char>(0x82);
        break;
      case 0xDC:
        *text = static_cast<char>(0x9A);
        break;
      default:
        break;
    }
  }
}

struct OemCase {
  const char* what;
  std::string answer;  // the short form in the ANSI code page
  bool convert;        // the platform converts (Windows) or leaves it (POSIX)
  int result;
  std::vector<ListRun> runs;
  std::string converted;  // what the conversion was handed
};

const OemCase kOemCases[] = {
    {"ansi_name_in_the_root_found_by_its_oem_bytes",
     "C:\\R\xC9SUM\xC9.TXT",
     true,
     1,
     {{80, 2}},
     "C:\\R\xC9SUM\xC9.TXT"},
    {"ansi_names_at_every_level",
     "C:\\\xDC"
     "BER\\CAF\xC9.TXT",
     true,
     1,
     {{85, 1}},
     "C:\\\xDC"
     "BER\\CAF\xC9.TXT"},
    {"upper_cased_before_the_conversion",
     "C:\\r\xC9sum\xC9.txt",
     true,
     1,
     {{80, 2}},
     "C:\\R\xC9SUM\xC9.TXT"},
    {"without_the_conversion_the_ansi_bytes_match_nothing",
     "C:\\R\xC9SUM\xC9.TXT",
     false,
     0,
     {},
     "C:\\R\xC9SUM\xC9.TXT"},
    {"ascii_names_pass_unchanged", "C:\\DIR\\INNER.TXT", true, 1, kInnerRuns, "C:\\DIR\\INNER.TXT"},
};

class OemShortPath : public FileExtents, public ::testing::WithParamInterface<OemCase> {
 protected:
  void OpenWithOemNames() {
    volume_ = BuildVolume(false);
    // RÉSUMÉ.TXT in the root and ÜBER\CAFÉ.TXT, stored in CP850.
    volume_.AddEntry(kRoot, "R\x90SUM\x90  TXT", kAttrArchive, 80, 1024);
    volume_.Chain({80, 81});
    volume_.AddEntry(kRoot,
                     "\x9A"
                     "BER       ",
                     kAttrDirectory, 84);
    volume_.Chain({84});
    volume_.AddEntry(84, "CAF\x90    TXT", kAttrArchive, 85, 10);
    volume_.Chain({85});
    platform_.SetImage('C', volume_.bytes);
    ASSERT_EQ(InitializeGetFATFileExtents('C'), 1);
    pagesBefore_ = platform_.OutstandingPages();
  }
};

TEST_P(OemShortPath, TheWalkSeesTheVolumesOwnBytes) {
  const OemCase& c = GetParam();
  OpenWithOemNames();
  std::vector<std::string> handed;
  platform_.SetToOem([&handed, convert = c.convert](char* text) {
    handed.emplace_back(text);
    if (convert) {
      AnsiToCp850(text);
    }
  });
  platform_.SetShortPath(Answer(c.answer));
  const Outcome outcome = Request("C:\\whatever the host typed", 0);
  EXPECT_EQ(outcome.result, c.result) << trace_.Dump();
  EXPECT_EQ(outcome.runs, c.runs);
  EXPECT_EQ(handed, std::vector<std::string>{c.converted});
}

INSTANTIATE_TEST_SUITE_P(Request, OemShortPath, ::testing::ValuesIn(kOemCases),
                         [](const ::testing::TestParamInfo<OemCase>& param) {
                           return std::string(param.param.what);
                         });

// The paging file's path, taken as the host gave it, is converted as well:
// once per request, whatever the way to the short form.
TEST_F(OemShortPath, ThePagingFilesPathIsConvertedToo) {
  OpenWithOemNames();
  platform_.SetShortPath(Refuse(kErrorAccessDenied));
  const Outcome outcome = Request("C:\\pagefile.sys", 0);
  EXPECT_EQ(outcome.result, 1) << trace_.Dump();
  EXPECT_EQ(outcome.runs, kPagingFileRuns);
  EXPECT_EQ(platform_.oemConversions, 1);
}

}  // namespace
}  // namespace fatextents::testing
