// What `files` shows of the entries themselves, against The Sleuth Kit: the
// deleted entries of an image made by mkfs.fat and mtools and deleted from
// with mdel, as `fls -r -d` lists them and `istat` sizes and places them,
// with each cluster's "free now" against the image's own FAT; the times of
// the live entries, set to chosen values, as `istat` shows them; and times
// with a field out of range, on crafted entries, shown as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/crafted_volume.h"
#include "support/mtools_image.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

constexpr std::uint16_t Date(unsigned year, unsigned month, unsigned day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t Time(unsigned hours, unsigned minutes, unsigned seconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

// The times of a short entry, as the fields store them.
struct StoredTimes {
  std::uint8_t createdTenth = 0;
  std::uint16_t createdTime = 0;
  std::uint16_t createdDate = 0;
  std::uint16_t accessedDate = 0;
  std::uint16_t modifiedTime = 0;
  std::uint16_t modifiedDate = 0;
};

void StoreTimes(std::uint8_t* entry, const StoredTimes& t) {
  entry[13] = t.createdTenth;  // DIR_CrtTimeTenth
  StoreLe16(entry + 14, t.createdTime);
  StoreLe16(entry + 16, t.createdDate);
  StoreLe16(entry + 18, t.accessedDate);
  StoreLe16(entry + 22, t.modifiedTime);
  StoreLe16(entry + 24, t.modifiedDate);
}

// Writes the times into the short entry whose DIR_Name is name11, found in
// the image's 32-byte slots from its first FAT on (the files' contents are
// all 'x', which no name here is).
bool PatchTimes(const std::string& path, const char* name11, const StoredTimes& times) {
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (std::size_t at = 512; at + 32 <= bytes.size(); at += 32) {
    if (std::equal(name11, name11 + 11, bytes.begin() + static_cast<std::ptrdiff_t>(at)) &&
        bytes[at + 11] != 0x0F) {
      StoreTimes(bytes.data() + at, times);
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(at));
      out.write(reinterpret_cast<const char*>(bytes.data() + at), 32);
      return static_cast<bool>(out);
    }
  }
  return false;
}

// One line of fls: its inode and path.
struct Listed {
  bool deleted = false;
  std::string inode;
  std::string path;  // "DIR/longer_name_b.bin", from the root, no leading "/"
};

std::vector<Listed> Fls(const std::vector<std::string>& flags, const std::string& image) {
  std::vector<std::string> argv = {"fls", "-r", "-p"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.push_back(image);
  std::string out;
  EXPECT_TRUE(RunProgram(argv, &out)) << out;
  std::vector<Listed> listed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // "r/r * 3:\tDIR/name", "d/d 4:\tDIR"; the virtual files start with "$".
    const std::size_t tab = line.find('\t');
    const std::size_t colon = line.rfind(':', tab);
    if (tab == std::string::npos || colon == std::string::npos || line[tab + 1] == '$' ||
        (line[0] != 'r' && line[0] != 'd') || line.ends_with("(Volume Label Entry)")) {
      continue;
    }
    const std::size_t number = line.find_last_of(" *", colon) + 1;
    listed.push_back(
        {line.find(" * ") < tab, line.substr(number, colon - number), line.substr(tab + 1)});
  }
  return listed;
}

// istat's "Key:\tvalue" lines and the first sector it lists.
std::map<std::string, std::string> Istat(const std::string& image, const std::string& inode) {
  std::string out;
  EXPECT_TRUE(RunProgram({"istat", "-z", "UTC", image, inode}, &out)) << out;
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  bool sectors = false;
  for (std::string line; std::getline(lines, line);) {
    if (sectors) {
      fields["first sector"] = line.substr(0, line.find(' '));
      sectors = false;
      continue;
    }
    sectors = line == "Sectors:";
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t value = colon + 1;
      while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) {
        ++value;
      }
      fields[line.substr(0, colon)] = line.substr(value);
    }
  }
  return fields;
}

class FilesEntriesTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const int bits = GetParam();
    image_ = std::make_unique<MtoolsImage>(
        MtoolsOptions{.fatBits = bits, .sizeKiB = bits == 32 ? 34u * 1024 : 8192});
    MtoolsImage& m = *image_;
    ASSERT_TRUE(m.ok()) << m.error();
    const auto x = [](std::size_t n) { return std::string(n, 'x'); };
    ASSERT_TRUE(m.Write("/KEEP.TXT", x(1000)) && m.Write("/GONE.TXT", x(3000)) && m.Mkdir("/DIR") &&
                m.Write("/DIR/Long gone name.dat", x(5000)) && m.Write("/DIR/KEEP2.BIN", x(600)) &&
                m.Write("/DIR/X.TXT", x(10)) && m.Mkdir("/DIR/SUB") &&
                m.Write("/DIR/SUB/Z.TXT", x(2000)))
        << m.error();
    ASSERT_TRUE(m.Delete("/GONE.TXT") && m.Delete("/DIR/Long gone name.dat") &&
                m.Delete("/DIR/X.TXT"))
        << m.error();
    // Into the first free clusters, GONE.TXT's among them (in a directory
    // without free entries, which would take GONE.TXT's): some of what a
    // deleted entry would take is in use again.
    if (bits == 32) {
      // mtools allocates from the FSInfo sector's next-free hint, past
      // every cluster taken: "unknown" makes it start from the first.
      std::vector<std::uint8_t> bytes = m.Bytes();
      const std::uint64_t fsInfo = (std::uint64_t{bytes[49]} << 8 | bytes[48]) * 512;  // BPB_FSInfo
      std::fstream file(m.path(), std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(static_cast<std::streamoff>(fsInfo + 492));  // FSI_Nxt_Free
      file.write("\xff\xff\xff\xff", 4);
      ASSERT_TRUE(file.good());
    }
    ASSERT_TRUE(m.Write("/DIR/SUB/NEW.TXT", x(1500))) << m.error();
  }
  std::unique_ptr<MtoolsImage> image_;
};

TEST_P(FilesEntriesTest, DeletedEntriesAsTheSleuthKitListsThem) {
  const std::string& image = image_->path();
  const ImageLayout layout = ReadLayout(image_->Bytes());
  const ToolResult result = RunTool({"files", "--json", "--deleted", image});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(SchemaFaults(result.out, "files_document"), "");
  const json doc = json::parse(result.out);
  // (directory, size, first cluster) of each deleted entry, and the names of
  // those with an 8.3 name only, their first character dropped.
  using Place = std::tuple<std::string, std::uint64_t, std::uint64_t>;
  std::multiset<Place> ours;
  std::multiset<std::string> ourShortNames;
  std::vector<json> live;
  std::uint64_t freeSeen = 0;
  std::uint64_t usedSeen = 0;
  for (const json& file : doc["files"]) {
    if (!file.contains("deleted")) {
      live.push_back(file);
      continue;
    }
    const std::string path = file["path"];
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    ASSERT_EQ(name[0], '?') << path;
    ours.insert({path.substr(0, slash), file["size"], file["first_cluster"]});
    ourShortNames.insert(name.substr(1));
    EXPECT_EQ(file["fragments"], 0);
    // The clusters the size takes from the first one, each free or not as
    // the FAT says.
    std::uint64_t next = file["first_cluster"];
    for (const json& run : file["contiguous"]) {
      EXPECT_EQ(run["start"], next);
      for (std::uint64_t c = next; c < next + run["cluster_count"].get<std::uint64_t>(); ++c) {
        EXPECT_EQ(ReadFatEntry(image_->Bytes(), layout, static_cast<std::uint32_t>(c)) == 0,
                  run["free"].get<bool>())
            << path << " cluster " << c;
        (run["free"].get<bool>() ? freeSeen : usedSeen) += 1;
      }
      next += run["cluster_count"].get<std::uint64_t>();
    }
    EXPECT_EQ(
        next - file["first_cluster"].get<std::uint64_t>(),
        (file["size"].get<std::uint64_t>() + layout.ClusterBytes() - 1) / layout.ClusterBytes())
        << path;
  }
  EXPECT_GT(freeSeen, 0u);
  EXPECT_GT(usedSeen, 0u) << "NEW.TXT should take some of GONE.TXT's clusters";

  std::multiset<Place> theirs;
  std::multiset<std::string> theirShortNames;
  for (const Listed& entry : Fls({"-d"}, image)) {
    const std::map<std::string, std::string> stat = Istat(image, entry.inode);
    const std::size_t slash = entry.path.rfind('/');
    std::string directory;
    if (slash != std::string::npos) {
      directory.assign(1, '/').append(entry.path, 0, slash);
    }
    const std::string name = entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
    ASSERT_EQ(stat.count("first sector"), 1u) << entry.path;
    const std::uint64_t sector = std::stoull(stat.at("first sector"));
    theirs.insert({directory, std::stoull(stat.at("Size")),
                   (sector - layout.firstDataSector) / layout.sectorsPerCluster + 2});
    // The Sleuth Kit shows the lost first character of an 8.3 name as "_",
    // and the long name where the deleted long-name entries still hold one.
    if (name[0] == '_') {
      theirShortNames.insert(name.substr(1));
    }
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(theirs.size(), 3u);
  for (const std::string& name : theirShortNames) {
    EXPECT_EQ(ourShortNames.count(name), 1u) << name;
  }
  EXPECT_EQ(theirShortNames.size(), 2u);

  // Without --deleted, the same live entries and no others.
  const json plain = json::parse(RunTool({"files", "--json", image}).out);
  EXPECT_EQ(json(live), plain["files"]);
}

TEST_P(FilesEntriesTest, TimesAsTheSleuthKitShowsThem) {
  const std::string& image = image_->path();
  ASSERT_TRUE(PatchTimes(image, "KEEP    TXT",
                         {150, Time(1, 46, 40), Date(2001, 9, 9), Date(2019, 12, 31),
                          Time(23, 59, 58), Date(2024, 2, 29)}));
  ASSERT_TRUE(PatchTimes(
      image, "KEEP2   BIN",
      {99, Time(12, 0, 0), Date(2037, 12, 31), Date(1980, 1, 1), Time(0, 0, 0), Date(1980, 1, 1)}));
  const json doc = json::parse(RunTool({"files", "--json", image}).out);
  std::map<std::string, json> byPath;
  for (const json& file : doc["files"]) {
    byPath[file["path"]] = file;
  }
  EXPECT_EQ(byPath["/KEEP.TXT"]["modified"], "2024-02-29T23:59:58");
  EXPECT_EQ(byPath["/KEEP.TXT"]["created"], "2001-09-09T01:46:41.50");
  EXPECT_EQ(byPath["/KEEP.TXT"]["accessed"], "2019-12-31");
  EXPECT_EQ(byPath["/DIR/KEEP2.BIN"]["created"], "2037-12-31T12:00:00.99");
  EXPECT_EQ(byPath["/DIR"]["attributes"], "----D-");
  EXPECT_EQ(byPath["/DIR"]["attribute_byte"], 0x10);
  std::size_t compared = 0;
  for (const Listed& entry : Fls({}, image)) {
    if (entry.deleted) {
      continue;
    }
    SCOPED_TRACE(entry.path);
    const auto found = byPath.find(std::string(1, '/').append(entry.path));
    ASSERT_NE(found, byPath.end());
    const json& file = found->second;
    const std::map<std::string, std::string> stat = Istat(image, entry.inode);
    // "2024-02-29 23:59:58 (UTC)"; the creation time to the second, the
    // hundredths left out.
    const auto sleuth = [](std::string iso) {
      if (iso.size() == 10) {
        iso += "T00:00:00";
      }
      iso[10] = ' ';
      return iso.substr(0, 19) + " (UTC)";
    };
    EXPECT_EQ(stat.at("Written"), sleuth(file["modified"]));
    EXPECT_EQ(stat.at("Created"), sleuth(file["created"]));
    EXPECT_EQ(stat.at("Accessed"), sleuth(file["accessed"]));
    // "File Attributes: File, Read Only, Hidden, Archive"
    const std::string attributes = file["attributes"];
    EXPECT_EQ(stat.at("File Attributes").find("Archive") != std::string::npos,
              attributes[5] == 'A');
    EXPECT_EQ(stat.at("File Attributes").starts_with("Directory"), attributes[4] == 'D');
    ++compared;
  }
  EXPECT_EQ(compared, 6u);  // every entry but the deleted ones
}

INSTANTIATE_TEST_SUITE_P(FatTypes, FilesEntriesTest, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return "Fat" + std::to_string(param.param);
                         });

// Entries whose stored times have fields out of range, or none set.
TEST(FilesEntryTimesTest, InvalidTimesAreShownAsStored) {
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 100});
  const std::size_t month13 = v.AddEntry(kRoot, "MONTH13 TXT", kAttrArchive, 0);
  const std::size_t noon24 = v.AddEntry(kRoot, "HOUR24  TXT", kAttrArchive | 0x01, 0);
  const std::size_t unset = v.AddEntry(kRoot, "UNSET   TXT", 0x06, 0);
  StoreTimes(v.bytes.data() + month13, {200, Time(10, 0, 0), Date(2024, 13, 1), Date(2024, 2, 30),
                                        Time(10, 0, 0), Date(2024, 13, 1)});
  StoreTimes(v.bytes.data() + noon24, {0, Time(24, 0, 0), Date(2024, 5, 1), Date(2024, 5, 1),
                                       Time(24, 0, 0), Date(2024, 5, 1)});
  StoreTimes(v.bytes.data() + unset, {});
  const std::string path = ScratchPath("invalid-times.img");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.bytes.data()),
             static_cast<std::streamsize>(v.bytes.size()));

  const ToolResult result = RunTool({"files", "--json", path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(SchemaFaults(result.out, "files_document"), "");
  const json doc = json::parse(result.out);
  ASSERT_EQ(doc["files"].size(), 3u);
  const json& a = doc["files"][0];
  EXPECT_EQ(a["modified"], "invalid: date 0x59a1 time 0x5000");
  EXPECT_EQ(a["created"], "invalid: date 0x59a1 time 0x5000 tenth 0xc8");
  EXPECT_EQ(a["accessed"], "invalid: date 0x585e");
  const json& b = doc["files"][1];
  EXPECT_EQ(b["modified"], "invalid: date 0x58a1 time 0xc000");
  EXPECT_EQ(b["accessed"], "2024-05-01");
  EXPECT_EQ(b["attributes"], "R----A");
  const json& c = doc["files"][2];
  EXPECT_EQ(c["modified"], nullptr);
  EXPECT_EQ(c["created"], nullptr);
  EXPECT_EQ(c["accessed"], nullptr);
  EXPECT_EQ(c["attributes"], "-HS---");
  EXPECT_EQ(c["attribute_byte"], 6);

  // The same words in text and CSV.
  const std::string text = RunTool({"files", path}).out;
  EXPECT_NE(text.find("/MONTH13.TXT\n  short path     C:\\MONTH13.TXT\n  file           0 bytes, 0 "
                      "allocated\n  first cluster  0\n  attributes     -----A (0x20)\n  modified  "
                      "     invalid: date 0x59a1 time 0x5000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  attributes     -HS--- (0x06)\n  modified       none\n  created        "
                      "none\n  accessed       none\n"),
            std::string::npos)
      << text;
  const std::string csv = RunTool({"files", "--csv", path}).out;
  EXPECT_NE(csv.find(",-----A,32,invalid: date 0x59a1 time 0x5000,invalid: date 0x59a1 time "
                     "0x5000 tenth 0xc8,invalid: date 0x585e,false,\r\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find(",-HS---,6,,,,false,\r\n"), std::string::npos) << csv;
}

}  // namespace
}  // namespace fatextents::testing
