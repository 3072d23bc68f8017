// Names in several OEM code pages and scripts on real volumes made by
// mkfs.fat and mtools: 8.3 names in CP850, CP437 and CP866 (Cyrillic),
// long names in Latin, Greek, Cyrillic and CJK. Each file is fragmented, so
// that `report` lists it. `runs` must equal mshowfat for every entry and
// print the 8.3 path decoded through --codepage; the 8.3 path typed as it
// reads must find the same file; `report` must show every name as mdir does
// (an 8.3 name with the lower-case flags in lower case, letters beyond ASCII
// included), in text without a control character and in JSON that parses.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/mtools_image.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

struct NamedEntry {
  std::string path;       // as the command shows it (and mdir)
  std::string shortPath;  // the 8.3 path decoded, "\" between names, as mtools made it
  bool isDirectory = false;
};

struct NamesVolume {
  const char* name;
  unsigned codePage;
  std::vector<NamedEntry> entries;  // directories before what they hold
};

void PrintTo(const NamesVolume& volume, std::ostream* os) { *os << volume.name; }

std::vector<NamesVolume> Volumes() {
  return {
      {"Cp850LatinGreekAndCjk",
       850,
       {{"/Mes Documents", "\\MESDOC~1", true},
        {"/Mes Documents/Été 2023", "\\MESDOC~1\\ÉTÉ202~1", true},
        {"/Mes Documents/Été 2023/Café Noël.jpg", "\\MESDOC~1\\ÉTÉ202~1\\CAFÉNO~1.JPG"},
        {"/RÉSUMÉ.TXT", "\\RÉSUMÉ.TXT"},
        {"/crème.txt", "\\CRÈME.TXT"},
        {"/Καλημέρα.txt", "\\________.TXT"},
        // mcopy drops characters beyond the BMP from the names it writes:
        // emoji are in the crafted names of hostile_names_test.cpp.
        {"/日本語のファイル.txt", "\\______~1.TXT"}}},
      {"Cp437", 437, {{"/MÜNZE.TXT", "\\MÜNZE.TXT"}, {"/¥EN.TXT", "\\¥EN.TXT"}}},
      {"Cp866Cyrillic",
       866,
       {{"/Документы", "\\ДОКУМЕ~1", true},
        {"/Документы/Отчёт за год.txt", "\\ДОКУМЕ~1\\ОТЧЁТЗ~1.TXT"},
        {"/ПРИВЕТ.TXT", "\\ПРИВЕТ.TXT"},
        {"/мир.txt", "\\МИР.TXT"}}},
  };
}

constexpr std::size_t kFileBytes = 1536;  // three 512-byte clusters

class CodePageNamesTest : public ::testing::TestWithParam<NamesVolume> {
 protected:
  void SetUp() override {
    const NamesVolume& v = GetParam();
    image_ = std::make_unique<MtoolsImage>(
        MtoolsOptions{.fatBits = 16, .sizeKiB = 8192, .codePage = v.codePage});
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->Mkdir("/FILL")) << image_->error();
    int filler = 0;
    for (const NamedEntry& e : v.entries) {
      if (e.isDirectory) {
        ASSERT_TRUE(image_->Mkdir(e.path)) << e.path << ": " << image_->error();
        continue;
      }
      // Three one-cluster files, the outer two deleted: the file takes the
      // two holes and goes on past the middle one, in two fragments at
      // least (mtools on FAT16 takes the first free clusters).
      const std::string base = "/FILL/F" + std::to_string(filler++);
      ASSERT_TRUE(image_->Write(base + "A", std::string(512, 'a')));
      ASSERT_TRUE(image_->Write(base + "B", std::string(512, 'b')));
      ASSERT_TRUE(image_->Write(base + "C", std::string(512, 'c')));
      ASSERT_TRUE(image_->Delete(base + "A") && image_->Delete(base + "C"));
      ASSERT_TRUE(image_->Write(e.path, std::string(kFileBytes, 'x')))
          << e.path << ": " << image_->error();
      fillers_.push_back(base + "B");
    }
  }

  std::vector<std::string> CodePageArgs() const {
    return {"--codepage", std::to_string(GetParam().codePage)};
  }

  std::unique_ptr<MtoolsImage> image_;
  std::vector<std::string> fillers_;
};

TEST_P(CodePageNamesTest, RunsEqualsMshowfatAndShowsTheShortPathDecoded) {
  const NamesVolume& v = GetParam();
  std::vector<std::string> args = {"runs", "--json"};
  for (const std::string& a : CodePageArgs()) {
    args.push_back(a);
  }
  args.push_back(image_->path());
  std::vector<std::string> paths;
  std::vector<std::string> shortPaths;
  for (const NamedEntry& e : v.entries) {
    args.push_back(e.path);
    paths.push_back(e.path);
    shortPaths.push_back("C:" + e.shortPath);
  }
  for (const std::string& f : fillers_) {
    args.push_back(f);
    paths.push_back(f);
    shortPaths.push_back("C:\\FILL\\" + f.substr(6));
  }
  const ToolResult result = RunTool(args);
  ASSERT_EQ(result.status, 0) << result.err;
  const json doc = json::parse(result.out);
  ASSERT_EQ(doc["files"].size(), paths.size());
  std::vector<std::string> typedShortPaths = {args.begin(), args.begin() + 5};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const json& file = doc["files"][i];
    SCOPED_TRACE(paths[i]);
    std::vector<MtoolsRun> runs;
    ASSERT_TRUE(image_->ShowFat(paths[i], &runs)) << image_->error();
    ASSERT_EQ(file["extents"].size(), runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      EXPECT_EQ(file["extents"][r][0], runs[r].start);
      EXPECT_EQ(file["extents"][r][1], runs[r].count);
    }
    if (i < v.entries.size() && !v.entries[i].isDirectory) {
      EXPECT_GE(runs.size(), 2u) << "the fixture did not fragment it";
    }
    EXPECT_EQ(file["short_path"], shortPaths[i]);
    EXPECT_FALSE(file.contains("short_path_hex"));
    typedShortPaths.push_back(shortPaths[i]);
  }

  // The 8.3 paths typed as they read, in the other case too where there is
  // one: the same files.
  for (std::size_t i = 5; i < typedShortPaths.size(); ++i) {
    if (i % 2 == 0) {
      for (char& c : typedShortPaths[i]) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      }
    }
  }
  const ToolResult byShortPath = RunTool(typedShortPaths);
  ASSERT_EQ(byShortPath.status, 0) << byShortPath.err;
  const json again = json::parse(byShortPath.out);
  ASSERT_EQ(again["files"].size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(again["files"][i]["extents"], doc["files"][i]["extents"]) << typedShortPaths[i + 5];
  }
}

TEST_P(CodePageNamesTest, ReportShowsEveryNameAsMdirDoes) {
  const NamesVolume& v = GetParam();
  std::vector<std::string> args = {"report", "--top", "1000"};
  for (const std::string& a : CodePageArgs()) {
    args.push_back(a);
  }
  args.push_back(image_->path());
  const ToolResult text = RunTool(args);
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char c : text.out) {
    ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << "a control byte";
  }
  args.insert(args.begin() + 1, "--json");
  const ToolResult report = RunTool(args);
  ASSERT_EQ(report.status, 0) << report.err;
  const json doc = json::parse(report.out);
  std::set<std::string> listed;
  for (const json& item : doc["most_fragmented"]) {
    listed.insert(item["path"]);
    EXPECT_FALSE(item.contains("name_hex")) << item.dump();
  }
  for (const NamedEntry& e : v.entries) {
    if (e.isDirectory) {
      continue;
    }
    EXPECT_EQ(listed.count(e.path), 1u) << e.path << " not in " << doc["most_fragmented"].dump();
    EXPECT_NE(text.out.find("  " + e.path + "\n"), std::string::npos) << e.path << "\n" << text.out;
  }

  // Every name mdir lists is one the report shows, in the same form.
  std::vector<MtoolsEntry> tree;
  ASSERT_TRUE(image_->ListTree(&tree)) << image_->error();
  for (const MtoolsEntry& entry : tree) {
    if (!entry.isDirectory && entry.longPath.rfind("/FILL/", 0) != 0) {
      EXPECT_EQ(listed.count(entry.longPath), 1u) << entry.longPath;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, CodePageNamesTest, ::testing::ValuesIn(Volumes()),
                         [](const ::testing::TestParamInfo<NamesVolume>& param) {
                           return std::string(param.param.name);
                         });

// The same bytes read in another page are other characters: CP437's 0x9D is
// a yen sign, CP850's a slashed O, and --codepage is what tells them apart.
TEST(CodePageChoiceTest, TheCodePageDecidesWhatAnOemByteStandsFor) {
  MtoolsImage image({.fatBits = 16, .sizeKiB = 8192, .codePage = 437});
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.Write("/¥EN.TXT", "yen"));
  const ToolResult as437 =
      RunTool({"runs", "--json", "--codepage", "437", image.path(), "/¥EN.TXT"});
  ASSERT_EQ(as437.status, 0) << as437.err;
  EXPECT_EQ(json::parse(as437.out)["files"][0]["short_path"], "C:\\¥EN.TXT");
  const ToolResult as850 = RunTool({"runs", "--json", image.path(), "/ØEN.TXT"});
  ASSERT_EQ(as850.status, 0) << as850.err;
  EXPECT_EQ(json::parse(as850.out)["files"][0]["short_path"], "C:\\ØEN.TXT");
  const ToolResult notIn850 = RunTool({"runs", image.path(), "/¥EN.TXT"});
  EXPECT_EQ(notIn850.status, 1) << "850's yen sign is another byte";
  const ToolResult unknown = RunTool({"report", "--codepage", "1", image.path()});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("code page 1 is not one this system can convert"), std::string::npos)
      << unknown.err;
}

}  // namespace
}  // namespace fatextents::testing
