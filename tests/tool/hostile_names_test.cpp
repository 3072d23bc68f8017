// Names a volume may hold but no terminal, JSON reader or XML parser should
// take as they are: control characters, escape sequences, "/" and "\" inside
// a name, lone surrogates, 8.3 names with bytes that are not UTF-8 or that
// the code page has no character for. One crafted volume holds them all,
// each on a file whose size disagrees with its chain, so that `report` lists
// every one; the volume's own file name is hostile too. Every output is
// checked: the text holds no control character and shows each name in its
// escaped form, the JSON parses and holds each name as valid UTF-8 with its
// bytes in hex where it lost some, the SVG parses as XML.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/crafted_volume.h"
#include "support/image_builder.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

struct HostileName {
  const char* what;
  std::u16string longName;  // empty: the entry has its 8.3 name only
  const char* name11;       // DIR_Name as stored
  unsigned codePage;        // the --codepage the expectations hold for
  std::string text;         // the name as the text output shows it
  std::string json;         // the name as the JSON document holds it: "/" and "\\" escaped
  std::string hex;          // its "name_hex"; empty when there is none
  // `runs` finds it by "/" + json typed as the path. A C0 control makes no
  // valid path; a long name that lost units is found by its U+FFFD, an 8.3
  // name by the characters its bytes stand for.
  bool typed;
};

const std::vector<HostileName>& HostileNames() {
  static const std::vector<HostileName> names = {
      {"escape sequence", u"\x1b[31mred\x1b[0m.txt", "HOST01  TXT", 850, "\\x1b[31mred\\x1b[0m.txt",
       "\x1b[31mred\x1b[0m.txt", "", false},
      {"bell, tab and newline", u"bell\atab\tnl\n.txt", "HOST02  TXT", 850,
       "bell\\x07tab\\x09nl\\x0a.txt", "bell\atab\tnl\n.txt", "", false},
      {"DEL and C1 controls (NEL, CSI)", u"del\x7f c1\x85\x9b.txt", "HOST03  TXT", 850,
       "del\\x7f c1\\u0085\\u009b.txt", "del\x7f c1\xC2\x85\xC2\x9B.txt", "", true},
      {"slash inside a long name", u"a/b.txt", "HOST04  TXT", 850, "a\\x2fb.txt", "a\\x2fb.txt", "",
       false},
      {"backslash inside a long name", u"a\\b.txt", "HOST05  TXT", 850, "a\\x5cb.txt",
       "a\\x5cb.txt", "", false},
      {"a name that reads like an escape", u"back\\x1b.txt", "HOST06  TXT", 850, "back\\x5cx1b.txt",
       "back\\x5cx1b.txt", "", false},
      {"lone high surrogate", u"lone\xD800.txt", "HOST07  TXT", 850, "lone\xEF\xBF\xBD.txt",
       "lone\xEF\xBF\xBD.txt", "6c006f006e00650000d82e00740078007400", true},
      {"surrogates in the wrong order", u"\xDC00\xD800", "HOST08     ", 850,
       "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD", "00dc00d8", true},
      {"right-to-left override", u"evil\x202Etxt.exe", "HOST09  EXE", 850, "evil\\u202etxt.exe",
       "evil\xE2\x80\xAEtxt.exe", "", true},
      {"a noncharacter XML forbids", u"nc\xFFFE", "HOST10     ", 850, "nc\\ufffe", "nc\xEF\xBF\xBE",
       "", true},
      {"CJK and an emoji stay as they are", u"日本\U0001F600.txt", "HOST11  TXT", 850,
       "日本\U0001F600.txt", "日本\U0001F600.txt", "", true},
      {"8.3 name with an OEM byte (not UTF-8)", u"", "CAF\x90    TXT", 850, "CAF\xC3\x89.TXT",
       "CAF\xC3\x89.TXT", "", true},
      {"8.3 name with an ESC byte", u"",
       "A\x1b"
       "B     TXT",
       850, "A\\x1bB.TXT",
       "A\x1b"
       "B.TXT",
       "", false},
      {"8.3 name with a slash", u"", "A/B     TXT", 850, "A\\x2fB.TXT", "A\\x2fB.TXT", "", false},
      {"8.3 name with a byte the code page lacks", u"", "HOLE\xD5   TXT", 857,
       "HOLE\xEF\xBF\xBD.TXT", "HOLE\xEF\xBF\xBD.TXT", "484f4c45d52e545854", false},
  };
  return names;
}

// A directory with a hostile name, a file in it, and a directory whose
// chain starts outside the volume (a walk error and a broken chain).
const std::u16string kHostileDirectory = u"dir\x1b]0;pwned\a";
const std::string kHostileDirectoryText = "/dir\\x1b]0;pwned\\x07";
const std::u16string kBrokenDirectory = u"bad\x1b[2Jdir";
const std::string kBrokenDirectoryText = "/bad\\x1b[2Jdir";

constexpr std::uint32_t kFileSize = 1025;  // three 512-byte clusters; each chain has one

// The code points of UTF-8 text through the system's converter, which this
// test trusts to reject what is not UTF-8. False when it is not.
bool DecodeUtf8(const std::string& text, std::u32string* out) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return false;
  }
  std::string in = text;
  std::u32string decoded(text.size() + 1, U'\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = reinterpret_cast<char*>(decoded.data());
  std::size_t outLeft = decoded.size() * 4;
  const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  decoded.resize(decoded.size() - outLeft / 4);
  *out = decoded;
  return ok && inLeft == 0;
}

// Empty when text is valid UTF-8 and holds no character a terminal acts on
// (C0 but newline, DEL, C1, the bidirectional and line controls,
// noncharacters); else what it found.
std::string TerminalTrouble(const std::string& text) {
  std::u32string codePoints;
  if (!DecodeUtf8(text, &codePoints)) {
    return "not valid UTF-8";
  }
  for (const char32_t c : codePoints) {
    const bool control = (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F);
    const bool layout = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
                        (c >= 0x2066 && c <= 0x2069);
    if (control || layout || c == 0xFFFE || c == 0xFFFF) {
      return "U+" + std::to_string(static_cast<unsigned>(c)) + " (decimal)";
    }
  }
  return "";
}

class HostileNamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CraftedVolume volume = CraftedVolume::Fat16({.clusters = 4100});
    std::vector<RawEntry> root;
    std::uint32_t cluster = 10;
    for (const HostileName& name : HostileNames()) {
      if (!name.longName.empty()) {
        const std::vector<RawEntry> pieces = LongNameEntries(name.longName, name.name11);
        root.insert(root.end(), pieces.begin(), pieces.end());
      }
      root.push_back(ShortEntry(name.name11, kAttrArchive, cluster, kFileSize));
      volume.Chain({cluster});
      ++cluster;
    }
    for (const RawEntry& e : LongNameEntries(kHostileDirectory, "HOSTDIR    ")) {
      root.push_back(e);
    }
    root.push_back(ShortEntry("HOSTDIR    ", kAttrDirectory, 100));
    volume.Chain({100});
    WriteEntries(volume, 100, 0, {ShortEntry("INNER   TXT", kAttrArchive, 101, kFileSize)});
    volume.Chain({101});
    for (const RawEntry& e : LongNameEntries(kBrokenDirectory, "BADDIR     ")) {
      root.push_back(e);
    }
    root.push_back(ShortEntry("BADDIR     ", kAttrDirectory, 9000));
    WriteEntries(volume, kRoot, 0, root);

    dir_ = std::filesystem::temp_directory_path() / "fatextents-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
    // The volume's own name: an escape sequence, XML's markup characters and
    // a byte that is not UTF-8.
    image_ = dir_ + "/vol\x1b[31m<&>\"'\xff.img";
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(volume.bytes.data()),
               static_cast<std::streamsize>(volume.bytes.size()));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static std::string dir_;
  static std::string image_;
};

std::string HostileNamesTest::dir_;
std::string HostileNamesTest::image_;

TEST_F(HostileNamesTest, ReportTextEscapesEveryName) {
  for (const unsigned codePage : {850u, 857u}) {
    SCOPED_TRACE(codePage);
    const ToolResult result = RunTool({"report", "--codepage", std::to_string(codePage), image_});
    EXPECT_EQ(result.status, 1) << "the broken directory is a walk error";
    EXPECT_EQ(TerminalTrouble(result.out), "");
    EXPECT_EQ(TerminalTrouble(result.err), "");
    EXPECT_NE(result.out.find("Volume       " + dir_ + "/vol\\x1b[31m<&>\"'\\xff.img\n"),
              std::string::npos);
    for (const HostileName& name : HostileNames()) {
      if (name.codePage != codePage) {
        continue;
      }
      EXPECT_NE(
          result.out.find("\n  /" + name.text + ": 1025 bytes need 3 clusters, the chain has 1\n"),
          std::string::npos)
          << name.what << "\n"
          << result.out;
    }
    EXPECT_NE(result.out.find("\n  " + kHostileDirectoryText + "/INNER.TXT: 1025 bytes need 3"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\n  " + kBrokenDirectoryText + ": starts at 9000"),
              std::string::npos)
        << result.out;
  }
}

TEST_F(HostileNamesTest, ReportJsonHoldsEveryNameAsValidUtf8WithItsBytesWhereItLostSome) {
  for (const unsigned codePage : {850u, 857u}) {
    SCOPED_TRACE(codePage);
    const ToolResult result =
        RunTool({"report", "--json", "--codepage", std::to_string(codePage), image_});
    EXPECT_EQ(result.status, 1) << result.err;
    std::u32string ignored;
    ASSERT_TRUE(DecodeUtf8(result.out, &ignored));
    EXPECT_EQ(SchemaFaults(result.out, "report_document"), "");
    const json doc = json::parse(result.out);  // throws on anything but valid UTF-8 JSON
    EXPECT_EQ(doc["volume"], dir_ + "/vol\x1b[31m<&>\"'\xEF\xBF\xBD.img");
    std::map<std::string, json> mismatches;
    for (const json& item : doc["size_mismatches"]) {
      mismatches[item["path"]] = item;
    }
    for (const HostileName& name : HostileNames()) {
      if (name.codePage != codePage) {
        continue;
      }
      SCOPED_TRACE(name.what);
      const auto found = mismatches.find("/" + name.json);
      ASSERT_NE(found, mismatches.end()) << doc["size_mismatches"].dump();
      if (name.hex.empty()) {
        EXPECT_FALSE(found->second.contains("name_hex")) << found->second.dump();
      } else {
        EXPECT_EQ(found->second["name_hex"], name.hex);
      }
    }
    const std::string inner = "/dir\x1b]0;pwned\a/INNER.TXT";
    EXPECT_EQ(mismatches.count(inner), 1u);
    EXPECT_EQ(doc["walk_errors"].size(), 1u);
  }
}

TEST_F(HostileNamesTest, MapIsWellFormedXmlWithTheVolumePathEscaped) {
  const std::string svg = dir_ + "/map.svg";
  const ToolResult result = RunTool({"map", image_, svg});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(TerminalTrouble(result.err), "");
  std::string output;
  EXPECT_TRUE(RunProgram({"python3", "-c",
                          "import sys, xml.etree.ElementTree as E\n"
                          "title = E.parse(sys.argv[1]).getroot()"
                          ".find('{http://www.w3.org/2000/svg}title').text\n"
                          "print(title)\n",
                          svg},
                         &output))
      << output;
  EXPECT_EQ(output, "Cluster map of " + dir_ + "/vol\\x1b[31m<&>\"'\\xff.img\n");

  // Every cell's title, as an XML parser reads it: each name shown as the
  // text output shows it, and no control character left in any.
  std::string titles;
  ASSERT_TRUE(RunProgram({"python3", "-c",
                          "import sys, json, xml.etree.ElementTree as E\n"
                          "ns = '{http://www.w3.org/2000/svg}'\n"
                          "cells = E.parse(sys.argv[1]).getroot().find(ns + 'g[@id=\"cells\"]')\n"
                          "print(json.dumps([r.find(ns + 'title').text for r in cells]))\n",
                          svg},
                         &titles))
      << titles;
  const json cells = json::parse(titles);
  std::string all;
  for (const json& title : cells) {
    all += title.get<std::string>() + "\n";
  }
  EXPECT_EQ(TerminalTrouble(all), "");
  for (const HostileName& name : HostileNames()) {
    if (name.codePage == 850) {
      EXPECT_NE(all.find("\n/" + name.text + "\n"), std::string::npos) << name.what;
    }
  }
}

TEST_F(HostileNamesTest, FilesTextEscapesAndJsonAndCsvStayValidUtf8) {
  for (const unsigned codePage : {850u, 857u}) {
    SCOPED_TRACE(codePage);
    const std::string page = std::to_string(codePage);
    const ToolResult text = RunTool({"files", "--codepage", page, image_});
    EXPECT_EQ(text.status, 1) << "every file's chain disagrees with its size";
    EXPECT_EQ(TerminalTrouble(text.out), "");
    EXPECT_EQ(TerminalTrouble(text.err), "");
    const ToolResult doc = RunTool({"files", "--json", "--codepage", page, image_});
    EXPECT_EQ(doc.status, 1);
    std::u32string ignored;
    ASSERT_TRUE(DecodeUtf8(doc.out, &ignored));
    const json parsed = json::parse(doc.out);
    EXPECT_EQ(parsed["volume"], dir_ + "/vol\x1b[31m<&>\"'\xEF\xBF\xBD.img");
    std::map<std::string, json> files;
    for (const json& file : parsed["files"]) {
      files[file["path"]] = file;
    }
    for (const HostileName& name : HostileNames()) {
      if (name.codePage != codePage) {
        continue;
      }
      SCOPED_TRACE(name.what);
      EXPECT_NE(text.out.find("/" + name.text + "\n  short path     C:\\"), std::string::npos)
          << text.out;
      const auto found = files.find("/" + name.json);
      ASSERT_NE(found, files.end());
      EXPECT_EQ(found->second["name_hex"], name.hex.empty() ? json() : json(name.hex));
      EXPECT_EQ(found->second["size"], kFileSize);
    }
    EXPECT_EQ(files.count("/dir\x1b]0;pwned\a/INNER.TXT"), 1u);
    EXPECT_NE(text.out.find(kHostileDirectoryText + "/INNER.TXT\n"), std::string::npos);
    const ToolResult csv = RunTool({"files", "--csv", "--codepage", page, image_});
    EXPECT_EQ(csv.status, 1);
    ASSERT_TRUE(DecodeUtf8(csv.out, &ignored));
    EXPECT_NE(csv.out.find("\r\n/bell\\x07tab\\x09nl\\x0a.txt,C:\\HOST02.TXT,false,1025,"),
              std::string::npos)
        << "control characters are escaped";
    EXPECT_NE(csv.out.find("\r\n/A\\x1bB.TXT,C:\\A\\x1bB.TXT,false,"), std::string::npos);
    EXPECT_NE(csv.out.find("\r\n/a\\x2fb.txt,C:\\HOST04.TXT,"), std::string::npos);
    for (const char c : csv.out) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 || c == '\r' || c == '\n') << "a raw control byte " << +byte;
      if (byte < 0x20 && c != '\r' && c != '\n') {
        break;
      }
    }
  }
}

TEST_F(HostileNamesTest, RunsShowsTypedPathsAndShortPathsEscaped) {
  // Every name typed as the JSON holds it: those that hold a C0 control are
  // no valid path, those that hold a "/" or lost a unit are not found.
  std::vector<std::string> args = {"runs", "--json", image_};
  std::vector<const HostileName*> found;
  for (const HostileName& name : HostileNames()) {
    args.push_back("/" + name.json);
    if (name.typed) {
      found.push_back(&name);
    }
  }
  const ToolResult jsonResult = RunTool(args);
  EXPECT_EQ(jsonResult.status, 1);
  EXPECT_EQ(TerminalTrouble(jsonResult.err), "");
  EXPECT_NE(jsonResult.err.find(": /\\x1b[31mred\\x1b[0m.txt: not a valid path\n"),
            std::string::npos)
      << jsonResult.err;
  EXPECT_EQ(SchemaFaults(jsonResult.out, "runs_document"), "");
  const json doc = json::parse(jsonResult.out);
  ASSERT_EQ(doc["files"].size(), found.size()) << doc.dump();
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i]->what);
    // The path as the volume names it, with the bytes of a name that lost some.
    EXPECT_EQ(doc["files"][i]["path"], "/" + found[i]->json);
    if (found[i]->hex.empty()) {
      EXPECT_FALSE(doc["files"][i].contains("name_hex")) << doc["files"][i].dump();
    } else {
      EXPECT_EQ(doc["files"][i]["name_hex"], found[i]->hex);
    }
    EXPECT_EQ(doc["files"][i]["first_cluster"], 10 + (found[i] - HostileNames().data()));
  }
  // Those not found, and every one found, whose chain the fixture made
  // disagree with its size.
  std::size_t disagree = 0;
  for (const json& error : doc["errors"]) {
    disagree += error["message"].get<std::string>().starts_with("its chain disagrees") ? 1 : 0;
  }
  EXPECT_EQ(disagree, found.size()) << doc["errors"].dump();
  EXPECT_EQ(doc["errors"].size(), HostileNames().size()) << doc["errors"].dump();

  args.erase(args.begin() + 1);  // the same as text
  const ToolResult text = RunTool(args);
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(TerminalTrouble(text.out), "");
  EXPECT_EQ(TerminalTrouble(text.err), "");
  EXPECT_NE(text.out.find("/del\\x7f c1\\u0085\\u009b.txt\n  short path     C:\\HOST03.TXT\n"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace fatextents::testing
