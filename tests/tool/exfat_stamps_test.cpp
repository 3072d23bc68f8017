// `files` on exFAT: each entry's attributes and times as its File entry
// stores them, against The Sleuth Kit's istat on the committed images, and
// on a crafted volume whose entry sets hold odd times (fields out of range,
// 10 ms increments at their ends, UTC offsets valid and not) in every
// output form.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "exfat/crafted_exfat.h"
#include "exfat/exfat_oracle.h"
#include "ondisk/exfat_fields.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using exfat::testing::CraftedExfat;
using Json = nlohmann::json;

std::string ImagesDir() { return std::string(FATEXTENTS_SOURCE_DIR) + "/tests/exfat/images"; }

void WriteImage(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// istat's "Written:\t2027-01-03 13:30:10 (UTC)" lines, by label.
std::map<std::string, std::string> IstatTimes(const std::string& image, const std::string& inode) {
  std::string output;
  EXPECT_TRUE(RunProgram({"istat", "-z", "UTC", image, inode}, &output)) << output;
  std::map<std::string, std::string> times;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find(":\t");
    if (tab != std::string::npos && line.size() >= tab + 2 + 19) {
      times[line.substr(0, tab)] = line.substr(tab + 2, 19);
    } else if (line.starts_with("File Attributes: ")) {
      times["attributes"] = line.substr(17);
    }
  }
  return times;
}

// "2027-01-03T13:30:10.00+00:00" as istat shows it: to the second, the
// offset left off (istat gives the stored time as it is). istat adds the
// 10 ms increment's second only past 100, so an increment of exactly 100
// (an odd second and .00, which nothing else gives) is a second less there.
std::string AsIstatShows(const Json& time) {
  const std::string stored = time.get<std::string>();
  std::string text = stored.substr(0, 19);
  text[10] = ' ';
  if (stored.size() > 22 && stored[19] == '.' && stored.substr(20, 2) == "00" &&
      (text[18] - '0') % 2 == 1) {
    --text[18];
  }
  return text;
}

// istat reads the same three times and the same attributes from each File
// entry: the stored fields to the second, the increment's whole seconds
// added. The committed images' entries all say UTC (offset byte 0x80).
TEST(ExFatStamps, CommittedImagesTimesMatchIstat) {
  for (const char* name : {"basic", "fragmented", "sector4k"}) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> bytes;
    std::string record;
    ASSERT_TRUE(exfat::testing::ReadGzipFile(ImagesDir() + "/" + name + ".img.gz", &bytes));
    ASSERT_TRUE(exfat::testing::ReadTextFile(ImagesDir() + "/" + name + ".tsk", &record));
    const std::string image = ScratchPath(std::string("exfat-stamps-") + name + ".img");
    WriteImage(image, bytes);
    const ToolResult files = RunTool({"files", "--json", image});
    ASSERT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(SchemaFaults(files.out, "files_document"), "");
    std::map<std::string, Json> byPath;
    const Json listed = Json::parse(files.out);
    for (const Json& f : listed["files"]) {
      byPath[f["path"].get<std::string>()] = f;
    }
    EXPECT_FALSE(byPath["/"].contains("modified"));  // the root has no File entry

    // "r/r 390:\thello.txt" in the record's fls section.
    std::istringstream lines(record);
    int checked = 0;
    for (std::string line; std::getline(lines, line) && !line.starts_with("### istat");) {
      const std::size_t colon = line.find(":\t");
      if (line.size() < 5 || (line[0] != 'r' && line[0] != 'd') || colon == std::string::npos) {
        continue;
      }
      const std::string inode = line.substr(4, colon - 4);
      std::string path(1, '/');
      path.append(line, colon + 2);
      if (byPath.count(path) == 0) {
        continue;  // the volume's own entries ($ALLOC_BITMAP, the label)
      }
      SCOPED_TRACE(path);
      const Json& got = byPath[path];
      const std::map<std::string, std::string> tsk = IstatTimes(image, inode);
      ASSERT_EQ(tsk.count("Written"), 1u);
      EXPECT_EQ(AsIstatShows(got["modified"]), tsk.at("Written"));
      EXPECT_EQ(AsIstatShows(got["accessed"]), tsk.at("Accessed"));
      EXPECT_EQ(AsIstatShows(got["created"]), tsk.at("Created"));
      for (const char* key : {"modified", "accessed", "created"}) {
        EXPECT_TRUE(got[key].get<std::string>().ends_with("+00:00")) << got[key];
      }
      const std::string letters = got["attributes"].get<std::string>();
      const std::string& words = tsk.at("attributes");
      EXPECT_EQ(letters[4] == 'D', words.find("Directory") != std::string::npos) << words;
      EXPECT_EQ(letters[5] == 'A', words.find("Archive") != std::string::npos) << words;
      EXPECT_EQ(letters[0] == 'R', words.find("Read Only") != std::string::npos) << words;
      EXPECT_EQ(got["attribute_byte"].get<unsigned>() & 0x10u, got["directory"] ? 0x10u : 0u);
      ++checked;
    }
    EXPECT_EQ(checked + 1, static_cast<int>(byPath.size()));
  }
}

void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) {
    at[k] = static_cast<std::uint8_t>(value >> (8 * k));
  }
}

// A timestamp: the FAT time in bits 0-15, the FAT date in bits 16-31.
constexpr std::uint32_t Stamp(unsigned year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned twoSeconds) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
         twoSeconds;
}

struct StoredTimes {
  std::uint32_t create = 0, modified = 0, accessed = 0;
  std::uint8_t create10ms = 0, modified10ms = 0;
  std::uint8_t createUtc = 0, modifiedUtc = 0, accessedUtc = 0;
};

struct OddTimes {
  const char16_t* name;
  std::uint16_t attributes;
  StoredTimes stored;
  const char* created;  // nullptr: none
  const char* modified;
  const char* accessed;
};

const OddTimes kOddTimes[] = {
    // Offsets valid: +01:00, the most negative (-16:00) and -00:15; the
    // increments at their ends carry a whole second.
    {u"a.txt",
     0x0021,
     {Stamp(2024, 2, 29, 23, 59, 29), Stamp(2024, 12, 31, 0, 0, 0), Stamp(2107, 12, 31, 23, 59, 29),
      199, 100, 0x84, 0xC0, 0xFF},
     "2024-02-29T23:59:59.99+01:00",
     "2024-12-31T00:00:01.00-16:00",
     "2107-12-31T23:59:58-00:15"},
    // Offset bytes without bit 7 (0x04, 0x7F): no zone, whatever they hold;
    // +15:45 the largest; reserved attribute bits above the low byte.
    {u"b.txt",
     0xFF06,
     {Stamp(1980, 1, 1, 0, 0, 0), Stamp(2000, 6, 15, 12, 30, 15), Stamp(2000, 6, 15, 12, 30, 15), 0,
      7, 0x04, 0x7F, 0xBF},
     "1980-01-01T00:00:00.00",
     "2000-06-15T12:30:30.07",
     "2000-06-15T12:30:30+15:45"},
    // Fields out of range: month 13, 29 February of a common year with an
    // increment of 200, hour 24; shown as stored.
    {u"c.txt",
     0x0020,
     {Stamp(2023, 13, 1, 0, 0, 0), Stamp(2023, 2, 29, 1, 2, 3), Stamp(2023, 1, 1, 24, 0, 0), 5, 200,
      0x80, 0x00, 0x84},
     "invalid: date 0x57a1 time 0x0000 10ms 0x05 utc 0x80",
     "invalid: date 0x565d time 0x0843 10ms 0xc8 utc 0x00",
     "invalid: date 0x5621 time 0xc000 utc 0x84"},
    // Never set: every field 0; a lone valid offset is not nothing.
    {u"d.txt",
     0x0020,
     {0, 0, 0, 0, 0, 0x00, 0x00, 0x80},
     nullptr,
     nullptr,
     "invalid: date 0x0000 time 0x0000 utc 0x80"},
};

TEST(ExFatStamps, OddTimesAsStoredInEveryForm) {
  CraftedExfat v;
  for (const OddTimes& c : kOddTimes) {
    const std::size_t slot = v.AddFile({.name = c.name, .attributes = c.attributes});
    std::uint8_t* e = v.RootSlot(slot);
    Put32(e + exfat::kCreateTimestamp, c.stored.create);
    Put32(e + exfat::kLastModifiedTimestamp, c.stored.modified);
    Put32(e + exfat::kLastAccessedTimestamp, c.stored.accessed);
    e[exfat::kCreate10msIncrement] = c.stored.create10ms;
    e[exfat::kLastModified10msIncrement] = c.stored.modified10ms;
    e[exfat::kCreateUtcOffset] = c.stored.createUtc;
    e[exfat::kLastModifiedUtcOffset] = c.stored.modifiedUtc;
    e[exfat::kLastAccessedUtcOffset] = c.stored.accessedUtc;
    v.FixSetChecksum(slot);
  }
  v.Seal();
  const std::string image = ScratchPath("exfat-odd-times.img");
  WriteImage(image, v.bytes);

  const ToolResult json = RunTool({"files", "--json", image});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(SchemaFaults(json.out, "files_document"), "");
  const Json files = Json::parse(json.out)["files"];
  ASSERT_EQ(files.size(), std::size(kOddTimes) + 1);
  const auto expect = [](const Json& got, const char* want) {
    return want == nullptr ? got.is_null() : got == want;
  };
  for (std::size_t k = 0; k < std::size(kOddTimes); ++k) {
    const OddTimes& c = kOddTimes[k];
    const Json& f = files[k + 1];
    SCOPED_TRACE(f["path"].get<std::string>());
    EXPECT_EQ(f["attribute_byte"], c.attributes & 0xFF);
    EXPECT_TRUE(expect(f["created"], c.created)) << f["created"];
    EXPECT_TRUE(expect(f["modified"], c.modified)) << f["modified"];
    EXPECT_TRUE(expect(f["accessed"], c.accessed)) << f["accessed"];
  }
  EXPECT_EQ(files[1]["attributes"], "R----A");
  EXPECT_EQ(files[2]["attributes"], "-HS---");

  const ToolResult text = RunTool({"files", image, "/a.txt", "/d.txt"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  attributes     R----A (0x21)\n"
                          "  modified       2024-12-31T00:00:01.00-16:00\n"
                          "  created        2024-02-29T23:59:59.99+01:00\n"
                          "  accessed       2107-12-31T23:59:58-00:15\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  modified       none\n"
                          "  created        none\n"
                          "  accessed       invalid: date 0x0000 time 0x0000 utc 0x80\n"),
            std::string::npos)
      << text.out;

  const ToolResult csv = RunTool({"files", "--csv", image, "/c.txt"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find(",-----A,32,invalid: date 0x565d time 0x0843 10ms 0xc8 utc 0x00,"
                         "invalid: date 0x57a1 time 0x0000 10ms 0x05 utc 0x80,"
                         "invalid: date 0x5621 time 0xc000 utc 0x84,"),
            std::string::npos)
      << csv.out;
}

}  // namespace
}  // namespace fatextents::testing
