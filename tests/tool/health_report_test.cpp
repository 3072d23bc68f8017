// The report's health section on real mkfs.fat/mtools images spoiled one way
// at a time (tests/support/image_spoils.h), each held against fsck.fat -n on
// the same bytes: report exits 1 exactly where fsck.fat reports the finding
// as needing repair, and names it in its JSON document, which validates.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/image_spoils.h"
#include "support/posix_fixture.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

// An image of two files, or, for a cut-short one, a large file and after it
// a directory with a file in it.
std::string MakeImage(const TempDir& dir, int fatBits, bool late) {
  std::string path = dir.File("health.img");
  std::string out;
  const std::string size = fatBits == 32 ? "65536" : "16384";
  EXPECT_EQ(RunShell("mkfs.fat -C -F " + std::to_string(fatBits) +
                         " -S 512 -s 1 -n HEALTH -i 5EC0A11D " + Quoted(path) + " " + size,
                     &out),
            0)
      << out;
  std::ofstream(dir.File("a.txt")) << std::string(late ? 8000000 : 70000, 'a');
  std::ofstream(dir.File("b.txt")) << std::string(50000, 'b');
  EXPECT_EQ(Mtools("mcopy", path, Quoted(dir.File("a.txt")) + " ::/", &out), 0) << out;
  if (late) {
    EXPECT_EQ(Mtools("mmd", path, "::/late", &out), 0) << out;
    EXPECT_EQ(Mtools("mcopy", path, Quoted(dir.File("b.txt")) + " ::/late/", &out), 0) << out;
  } else {
    EXPECT_EQ(Mtools("mcopy", path, Quoted(dir.File("b.txt")) + " ::/", &out), 0) << out;
  }
  return path;
}

// The byte in the image where /late's first cluster starts.
std::uint64_t LateDirectoryOffset(const std::string& image) {
  const ToolResult runs = RunTool({"runs", "--json", image, "/late"});
  const json doc = json::parse(runs.out);
  return doc["files"][0]["byte_ranges"][0][0].get<std::uint64_t>();
}

struct HealthCase {
  const char* name;
  int fatBits;
  std::function<void(const std::string& path, const Boot& boot)> spoil;
  const char* kind;  // the finding report names; nullptr for none
  std::function<void(const json& doc)> check;
};

void NoCheck(const json&) {}

const std::vector<HealthCase>& Cases() {
  static const std::vector<HealthCase> cases = {
      {"SoundFat16", 16, [](const std::string&, const Boot&) {}, nullptr, NoCheck},
      {"SoundFat32", 32, [](const std::string&, const Boot&) {}, nullptr,
       [](const json& doc) {
         const json& h = doc["health"];
         EXPECT_EQ(h["label"], "HEALTH");
         EXPECT_EQ(h["serial_number"], 0x5EC0A11Du);
         EXPECT_EQ(h["oem_name"], "mkfs.fat");
         EXPECT_EQ(h["fsinfo"]["free_count"], doc["cluster_counts"]["free"]);
         EXPECT_EQ(h["backup_boot"]["state"], "equal");
         EXPECT_EQ(h["fat_copies"][0]["differing_entries"], 0);
       }},
      {"BootDirtyBitFat16", 16, [](const std::string& p, const Boot&) { Poke(p, 37, {0x01}); },
       "boot_dirty", NoCheck},
      {"CleanShutdownBitClearedFat32", 32,
       [](const std::string& p, const Boot& b) {
         for (int copy = 0; copy < 2; ++copy) {
           Poke(p, b.Fat(copy) + 4, Le32(0x07FFFFFFu));
         }
       },
       "not_clean_shutdown", NoCheck},
      // fsck.fat leaves the hard-error bit alone.
      {"HardErrorBitClearedFat16", 16,
       [](const std::string& p, const Boot& b) {
         for (int copy = 0; copy < 2; ++copy) {
           Poke(p, b.Fat(copy) + 2, {0xFF, 0xBF});
         }
       },
       "disk_error", NoCheck},
      {"SecondFatDiffersFat16", 16,
       [](const std::string& p, const Boot& b) {
         Poke(p, b.Fat(1) + std::uint64_t{2} * 77 + 1, {0x12});
         Poke(p, b.Fat(1) + std::uint64_t{2} * 900, {0x34});
       },
       "fat_copy_differs",
       [](const json& doc) {
         const json& copy = doc["health"]["fat_copies"][0];
         EXPECT_EQ(copy["differing_entries"], 2);
         EXPECT_EQ(copy["first_difference"], 77);
       }},
      // Only the reserved top four bits of an entry: the cluster numbers
      // agree, the bytes do not.
      {"SecondFatDiffersInTopBitsFat32", 32,
       [](const std::string& p, const Boot& b) {
         Poke(p, b.Fat(1) + std::uint64_t{4} * 200 + 3, {0x10});
       },
       "fat_copy_differs",
       [](const json& doc) { EXPECT_EQ(doc["health"]["fat_copies"][0]["first_difference"], 200); }},
      // The same top bits in both copies: no difference, though the walk's
      // entries leave those bits out and the first FAT is read again.
      {"SameTopBitsInBothFatsFat32", 32,
       [](const std::string& p, const Boot& b) {
         for (int copy = 0; copy < 2; ++copy) {
           Poke(p, b.Fat(copy) + std::uint64_t{4} * 200 + 3, {0x10});
         }
       },
       nullptr, NoCheck},
      {"FsInfoWithoutItsSignature", 32,
       [](const std::string& p, const Boot& b) {
         Poke(p, std::uint64_t{b.fsInfo} * b.bytesPerSector, {0});
       },
       "fsinfo_bad_signature", NoCheck},
      {"FsInfoFreeCountWrong", 32,
       [](const std::string& p, const Boot& b) {
         Poke(p, std::uint64_t{b.fsInfo} * b.bytesPerSector + 488, Le32(16));
       },
       "fsinfo_free_count_wrong", NoCheck},
      {"FsInfoFreeCountNotSet", 32,
       [](const std::string& p, const Boot& b) {
         Poke(p, std::uint64_t{b.fsInfo} * b.bytesPerSector + 488, Le32(0xFFFFFFFFu));
       },
       "fsinfo_free_count_unset", NoCheck},
      // "mostly harmless", fsck.fat says, and leaves it.
      {"BackupBootSectorDiffers", 32,
       [](const std::string& p, const Boot& b) {
         Poke(p, std::uint64_t{b.backup} * b.bytesPerSector + 71, {'X'});
       },
       "backup_boot_differs", NoCheck},
      {"NoBackupBootSector", 32,
       [](const std::string& p, const Boot& b) {
         Poke(p, 50, {0, 0});
         Poke(p, std::uint64_t{b.backup} * b.bytesPerSector + 50, {0, 0});
       },
       "backup_boot_missing", NoCheck},
      {"CutShortFat16", 16,
       [](const std::string& p, const Boot&) {
         std::filesystem::resize_file(p, LateDirectoryOffset(p));
       },
       "cut_short",
       [](const json& doc) {
         const json& h = doc["health"];
         EXPECT_EQ(h["cut_short"], true);
         EXPECT_EQ(h["volume_end"], 16384u * 1024);
         EXPECT_LT(h["image_end"].get<std::uint64_t>(), h["volume_end"].get<std::uint64_t>());
         // /late and its file lie past the end: unreadable, not lost.
         const std::uint64_t late = 1 + (50000 + 511) / 512;
         EXPECT_EQ(doc["cluster_counts"]["unreadable"], late);
         EXPECT_EQ(doc["cluster_counts"]["lost"], 0);
         EXPECT_EQ(doc["lost_chains"].size(), 0u);
       }},
  };
  return cases;
}

class HealthReportTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  TempDir dir;
};

TEST_P(HealthReportTest, ExitsAsFsckDoesAndNamesTheFinding) {
  const HealthCase& c = Cases()[GetParam()];
  const std::string path =
      MakeImage(dir, c.fatBits, c.kind != nullptr && std::string(c.kind) == "cut_short");
  c.spoil(path, ReadBoot(path));
  std::string fsck;
  const int fsckStatus = RunShell("fsck.fat -n " + Quoted(path), &fsck);
  ASSERT_TRUE(fsckStatus == 0 || fsckStatus == 1) << fsck;

  const ToolResult report = RunTool({"report", "--json", path});
  EXPECT_EQ(report.status, fsckStatus) << fsck << "\n" << report.err;
  EXPECT_EQ(SchemaFaults(report.out, "report_document"), "");
  const json doc = json::parse(report.out);
  const json& findings = doc["health"]["findings"];
  if (c.kind == nullptr) {
    EXPECT_EQ(findings.size(), 0u) << findings.dump();
  } else {
    ASSERT_EQ(findings.size(), 1u) << findings.dump();
    EXPECT_EQ(findings[0]["kind"], c.kind);
    EXPECT_EQ(findings[0]["needs_repair"], fsckStatus == 1);
  }
  c.check(doc);

  // The text names the same finding, and stderr the ones that need repair.
  const ToolResult text = RunTool({"report", path});
  EXPECT_EQ(text.status, fsckStatus);
  if (c.kind != nullptr) {
    const std::string message = findings[0]["message"];
    EXPECT_NE(text.out.find(message), std::string::npos) << text.out;
    EXPECT_EQ(text.err.find(message) != std::string::npos, fsckStatus == 1) << text.err;
  } else {
    EXPECT_NE(text.out.find("Health findings: none"), std::string::npos) << text.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Spoils, HealthReportTest, ::testing::Range<std::size_t>(0, 14),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(Cases()[param.param].name);
                         });

}  // namespace
}  // namespace fatextents::testing
