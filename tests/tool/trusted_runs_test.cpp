// `fatextents runs`, which asks the library, on real volumes that once made
// it answer with wrong runs: a name equal to the volume label, a type text
// that lies about the FAT type or says nothing, a name stored with 0x05 for
// its first byte 0xE5, and 8.3 names in a double-byte code page. Every file's
// runs must be mshowfat's.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/mtools_image.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

// Overwrites bytes of the image file at an offset.
void PatchAt(const std::string& path, std::size_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Renames the 8.3 entry stored as `ascii` (DIR_Name, 11 bytes) to `oem`.
bool RenameEntry(const std::string& path, const std::string& ascii, const std::string& oem) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find(ascii);
  if (at == std::string::npos) {
    return false;
  }
  PatchAt(path, at, oem);
  return true;
}

struct Wanted {
  std::string shown;   // the path given to runs, and shown in its output
  std::string mtools;  // the same file as mshowfat names it (before any rename)
  std::string size;    // contents of the file written
};

struct TrustCase {
  const char* what;
  MtoolsOptions options;
  std::vector<std::string> directories;
  std::vector<Wanted> files;
  // Damage or renames done to the image once mtools wrote it.
  std::function<bool(const std::string& image)> afterwards;
  unsigned codePage = 850;
};

std::vector<TrustCase> Cases() {
  return {
      {"efi_partition_labelled_efi",
       {.fatBits = 32, .sizeKiB = 33 * 1024, .label = "EFI"},
       {"/EFI", "/EFI/BOOT"},
       {{"/EFI", "/EFI", ""},
        {"/EFI/BOOT", "/EFI/BOOT", ""},
        {"/EFI/BOOT/BOOTX64.EFI", "/EFI/BOOT/BOOTX64.EFI", std::string(9000, 'e')}},
       nullptr},
      {"file_named_as_the_label",
       {.fatBits = 16, .sizeKiB = 8192, .label = "NOTES"},
       {},
       {{"/NOTES", "/NOTES", std::string(5000, 'n')}},
       nullptr},
      {"fat32_with_a_blank_type_text",
       {.fatBits = 32, .sizeKiB = 33 * 1024},
       {"/DIR"},
       {{"/DIR/FILE.BIN", "/DIR/FILE.BIN", std::string(7000, 'f')}},
       [](const std::string& image) {
         PatchAt(image, 82, "        ");
         return true;
       }},
      {"fat16_whose_bytes_at_82_spell_fat32",
       {.fatBits = 16, .sizeKiB = 8192},
       {},
       {{"/THREE.BIN", "/THREE.BIN", std::string(5000, 't')}},
       [](const std::string& image) {
         PatchAt(image, 82, "FAT32   ");
         return true;
       }},
      {"name_whose_first_byte_is_0xe5_stored_as_0x05",
       {.fatBits = 16, .sizeKiB = 8192},
       {},
       {{"/ÕX.TXT", "/ÕX.TXT", std::string(3000, 'o')}},
       nullptr},
      {"kanji_names_in_cp932",
       {.fatBits = 16, .sizeKiB = 16384},
       {"/XZ"},
       {{"/亜ABC.TXT", "/XXABC.TXT", std::string(3000, 'a')},
        {"/ソ.TXT", "/XY.TXT", std::string(5000, 'b')},
        {"/表/IN.TXT", "/XZ/IN.TXT", std::string(7000, 'c')}},
       [](const std::string& image) {
         return RenameEntry(image, "XXABC   TXT", "\x88\x9f") &&
                RenameEntry(image, "XY      TXT", "\x83\x5c") &&
                RenameEntry(image, "XZ         ", "\x95\x5c");
       },
       932},
  };
}

class TrustedRunsTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustedRunsTest, RunsAreMshowfatsForEveryFile) {
  const TrustCase& c = GetParam();
  MtoolsImage image(c.options);
  ASSERT_TRUE(image.ok()) << image.error();
  for (const std::string& directory : c.directories) {
    ASSERT_TRUE(image.Mkdir(directory)) << image.error();
  }
  std::vector<std::vector<MtoolsRun>> expected;
  for (const Wanted& file : c.files) {
    if (!file.size.empty()) {
      ASSERT_TRUE(image.Write(file.mtools, file.size)) << image.error();
    }
  }
  for (const Wanted& file : c.files) {
    std::vector<MtoolsRun> runs;
    ASSERT_TRUE(image.ShowFat(file.mtools, &runs)) << image.error();
    ASSERT_FALSE(runs.empty()) << file.mtools;
    expected.push_back(runs);
  }
  if (c.afterwards) {
    ASSERT_TRUE(c.afterwards(image.path()));
  }
  std::vector<std::string> args = {"runs", "--json", "--codepage", std::to_string(c.codePage),
                                   image.path()};
  for (const Wanted& file : c.files) {
    args.push_back(file.shown);
  }
  const ToolResult result = RunTool(args);
  ASSERT_EQ(result.status, 0) << result.err;
  const json doc = json::parse(result.out);
  ASSERT_EQ(doc["files"].size(), c.files.size()) << result.out;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    const json& file = doc["files"][i];
    EXPECT_EQ(file["path"], c.files[i].shown);
    std::vector<MtoolsRun> runs;
    for (const json& extent : file["extents"]) {
      runs.push_back({extent[0], extent[1]});  // [start cluster, cluster count]
    }
    EXPECT_EQ(runs, expected[i]) << c.files[i].shown;
  }
}

INSTANTIATE_TEST_SUITE_P(RealVolumes, TrustedRunsTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TrustCase>& p) {
                           return std::string(p.param.what);
                         });

// Two live entries of one 8.3 name: the second one's path must never be
// answered with the first one's runs. Whether the 8.3 name starts as the long
// name does ("SECOND~1" for "second ...") or not ("_SECON~1" for "+second
// ..."), the lookup sees the earlier entry and refuses the path.
class DuplicateShortNameTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DuplicateShortNameTest, TheShadowedEntrysPathIsRefused) {
  const std::string prefix = GetParam();
  MtoolsImage image({.fatBits = 16, .sizeKiB = 8192});
  ASSERT_TRUE(image.ok()) << image.error();
  // The first file's names start otherwise than the second's long name: a
  // lookup of that long name that passes entries over by their first
  // character sees it only by its 8.3 name.
  ASSERT_TRUE(image.Write("/first long name.txt", std::string(1024, 'f')));
  ASSERT_TRUE(image.Write("/" + prefix + "second long name.txt", std::string(3072, 's')));
  std::vector<MtoolsEntry> tree;
  ASSERT_TRUE(image.ListTree(&tree));
  std::string first;
  std::string second;
  for (const MtoolsEntry& entry : tree) {
    (entry.longPath.find("first") != std::string::npos ? first : second) = entry.shortName;
  }
  // The 8.3 names as DIR_Name stores them: 8 bytes, blank-filled, then "TXT".
  const auto stored = [](const std::string& name) {
    const std::string base = name.substr(0, name.find('.'));
    return base + std::string(8 - base.size(), ' ') + "TXT";
  };
  ASSERT_TRUE(RenameEntry(image.path(), stored(first), stored(second))) << first << " " << second;

  const ToolResult result = RunTool({"runs", image.path(), "/" + prefix + "second long name.txt"});
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("damaged"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(RealVolumes, DuplicateShortNameTest, ::testing::Values("", "+"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(*p.param == '\0' ? "alias_starts_as_the_name"
                                                               : "alias_starts_otherwise");
                         });

}  // namespace
}  // namespace fatextents::testing
