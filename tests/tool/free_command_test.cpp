// `fatextents free` on real mkfs.fat/mtools images whose free space is cut
// into runs by deleted files, with clusters marked bad behind mtools' back:
// the runs against the test's own walk of the FAT's bytes, the free bytes
// against mdir's, the offsets into VOLUME as given (a volume at an offset
// in a larger image), the three forms against one another; and the run
// finder fed in pieces of every size against a plain pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/free_runs.h"
#include "support/image_spoils.h"
#include "support/mdir_free.h"
#include "support/mtools_image.h"
#include "support/posix_fixture.h"
#include "support/stretched_fat.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;
using tool::ClusterRun;
using tool::EntryForm;
using tool::RunKind;

struct FoundRun {
  std::string kind;
  std::uint32_t start;
  std::uint32_t count;
  bool operator==(const FoundRun&) const = default;
};

// The runs of free (0) and bad entries of the first FAT, entry by entry.
std::vector<FoundRun> WalkFat(const std::string& image, const Boot& boot, std::uint32_t clusters) {
  const std::vector<std::uint8_t> bytes = ReadPrefix(image, boot.Fat(1));
  const std::uint32_t bad = boot.fat32 ? 0x0FFFFFF7u : 0xFFF7u;
  std::vector<FoundRun> runs;
  for (std::uint32_t c = 2; c < clusters + 2; ++c) {
    const std::uint8_t* p = bytes.data() + boot.Fat(0) + std::uint64_t{c} * boot.EntryBytes();
    const std::uint32_t value = boot.fat32 ? LoadLe32(p) & 0x0FFFFFFFu : LoadLe16(p);
    const char* kind = value == 0 ? "free" : value == bad ? "bad" : nullptr;
    if (kind == nullptr) {
      continue;
    }
    if (!runs.empty() && runs.back().kind == kind && runs.back().start + runs.back().count == c) {
      ++runs.back().count;
    } else {
      runs.push_back({kind, c, 1});
    }
  }
  return runs;
}

class FreeCommandTest : public ::testing::TestWithParam<int> {};

TEST_P(FreeCommandTest, RunsAreTheFatsAndTheBytesMdirs) {
  const int fatBits = GetParam();
  MtoolsImage image({.fatBits = fatBits, .sizeKiB = fatBits == 32 ? 40000u : 8192u});
  ASSERT_TRUE(image.ok());
  // Files of a few sizes, every second one deleted: free runs between them.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(image.Write("/f" + std::to_string(i), std::string(1000 + 1500 * i, 'x')));
  }
  for (int i = 0; i < 12; i += 2) {
    ASSERT_TRUE(image.Delete("/f" + std::to_string(i)));
  }
  std::string mdir;
  ASSERT_EQ(Mtools("mdir", image.path(), "::/", &mdir), 0) << mdir;

  const ToolResult before = RunTool({"free", "--json", image.path()});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(json::parse(before.out)["free_bytes"].get<std::uint64_t>(), MdirFreeBytes(mdir));

  // Bad marks in both FATs: one inside a free run, two side by side at the
  // end of one (which splits and then ends it).
  const Boot boot = ReadBoot(image.path());
  const json first = json::parse(before.out)["runs"][1];
  const std::uint32_t s = first["start"];
  const std::uint32_t n = first["cluster_count"];
  ASSERT_GE(n, 5u);
  const std::vector<std::uint8_t> bad =
      boot.fat32 ? Le32(0x0FFFFFF7u) : std::vector<std::uint8_t>{0xF7, 0xFF};
  for (const std::uint32_t c : {s + 1, s + n - 2, s + n - 1}) {
    for (int copy = 0; copy < 2; ++copy) {
      Poke(image.path(), boot.Fat(copy) + std::uint64_t{c} * boot.EntryBytes(), bad);
    }
  }

  const ToolResult result = RunTool({"free", "--json", image.path()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(SchemaFaults(result.out, "free_document"), "");
  const json doc = json::parse(result.out);
  EXPECT_EQ(doc["fat_type"], "FAT" + std::to_string(fatBits));
  const ToolResult report = RunTool({"report", "--json", image.path()});
  const json geometry = json::parse(report.out)["geometry"];
  const std::uint32_t clusters = geometry["cluster_count"];
  const std::uint64_t clusterBytes = geometry["cluster_bytes"];
  const std::uint64_t dataStart =
      geometry["first_data_sector"].get<std::uint64_t>() * boot.bytesPerSector;

  const std::vector<FoundRun> expected = WalkFat(image.path(), boot, clusters);
  std::vector<FoundRun> got;
  std::uint64_t free = 0;
  std::uint64_t freeRuns = 0;
  for (const json& run : doc["runs"]) {
    got.push_back({run["kind"], run["start"], run["cluster_count"]});
    EXPECT_EQ(run["offset"], dataStart + (run["start"].get<std::uint64_t>() - 2) * clusterBytes);
    EXPECT_EQ(run["length"], run["cluster_count"].get<std::uint64_t>() * clusterBytes);
    if (run["kind"] == "free") {
      free += run["cluster_count"].get<std::uint64_t>();
      ++freeRuns;
    }
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(doc["free_cluster_count"], free);
  EXPECT_EQ(doc["free_run_count"], freeRuns);
  EXPECT_EQ(doc["bad_cluster_count"], 3);
  EXPECT_EQ(doc["free_bytes"], MdirFreeBytes(mdir) - 3 * clusterBytes);
  // The report counts the same free runs.
  EXPECT_EQ(json::parse(report.out)["free_space"]["run_count"], freeRuns);

  // CSV: the same runs, a row each.
  const ToolResult csv = RunTool({"free", "--csv", image.path()});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::string expectedCsv = "kind,start_cluster,cluster_count,offset,length\n";
  for (const json& run : doc["runs"]) {
    expectedCsv += run["kind"].get<std::string>() + "," + std::to_string(run["start"].get<int>()) +
                   "," + std::to_string(run["cluster_count"].get<int>()) + "," +
                   std::to_string(run["offset"].get<std::uint64_t>()) + "," +
                   std::to_string(run["length"].get<std::uint64_t>()) + "\n";
  }
  EXPECT_EQ(csv.out, expectedCsv);

  // Text: a line per run, then the totals.
  const ToolResult text = RunTool({"free", image.path()});
  ASSERT_EQ(text.status, 0) << text.err;
  std::istringstream lines(text.out);
  std::string line;
  std::size_t rows = 0;
  while (std::getline(lines, line)) {
    rows += line.rfind("free ", 0) == 0 || line.rfind("bad ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(rows, got.size());
  EXPECT_NE(text.out.find(std::to_string(free) + " free clusters (" +
                          std::to_string(free * clusterBytes) + " bytes) in " +
                          std::to_string(freeRuns) + " runs, 3 bad clusters\n"),
            std::string::npos)
      << text.out;

  // The volume 1 MiB into a larger image: every offset 1 MiB on.
  const std::string disk = image.path() + ".disk";
  {
    std::ofstream out(disk, std::ios::binary);
    out << std::string(std::size_t{1} << 20, '\0');
    std::ifstream in(image.path(), std::ios::binary);
    out << in.rdbuf();
  }
  const ToolResult at = RunTool({"free", "--json", "--offset", "1M", disk});
  ASSERT_EQ(at.status, 0) << at.err;
  const json atDoc = json::parse(at.out);
  EXPECT_EQ(atDoc["offset"], 1u << 20);
  ASSERT_EQ(atDoc["runs"].size(), doc["runs"].size());
  for (std::size_t i = 0; i < doc["runs"].size(); ++i) {
    EXPECT_EQ(atDoc["runs"][i]["offset"].get<std::uint64_t>(),
              doc["runs"][i]["offset"].get<std::uint64_t>() + (1u << 20));
  }
  (void)std::remove(disk.c_str());
}

INSTANTIATE_TEST_SUITE_P(FatTypes, FreeCommandTest, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "Fat" + std::to_string(p.param);
                         });

// The FAT's entries as it stores them: 2 bytes each on FAT16, 4 on FAT32.
std::vector<std::uint8_t> StoredBytes(const std::vector<std::uint32_t>& fat, int fatBits) {
  const std::size_t width = fatBits == 32 ? 4 : 2;
  std::vector<std::uint8_t> bytes(fat.size() * width);
  for (std::size_t i = 0; i < fat.size(); ++i) {
    for (std::size_t k = 0; k < width; ++k) {
      bytes[i * width + k] = static_cast<std::uint8_t>(fat[i] >> (8 * k));
    }
  }
  return bytes;
}

// Free and bad runs found in pieces of any size, as stored and as words,
// are those of one plain pass in cluster order (every kernel: the tests of
// src/fatruns).
TEST(FreeRunFinderTest, PiecesOfAnySizeFindWhatOnePlainPassFinds) {
  std::mt19937 random(11);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same FATs every run
  for (const int fatBits : {16, 32}) {
    const std::uint32_t bad = fatBits == 32 ? 0x0FFFFFF7u : 0xFFF7u;
    const std::size_t width = fatBits == 32 ? 4 : 2;
    for (int round = 0; round < 20; ++round) {
      const std::vector<std::uint32_t> fat = StretchedFat(random, fatBits, round);
      std::vector<FoundRun> expected;
      for (std::uint32_t c = 2; c < fat.size(); ++c) {
        const char* kind = fat[c] == 0 ? "free" : fat[c] == bad ? "bad" : nullptr;
        if (kind == nullptr) {
          continue;
        }
        if (!expected.empty() && expected.back().kind == kind &&
            expected.back().start + expected.back().count == c) {
          ++expected.back().count;
        } else {
          expected.push_back({kind, c, 1});
        }
      }
      // The FAT's words as stored: on FAT32 their top four bits, whatever
      // they hold, are not part of the entry.
      std::vector<std::uint32_t> stored = fat;
      if (fatBits == 32) {
        for (std::uint32_t& word : stored) {
          word |= static_cast<std::uint32_t>(random() % 16) << 28;
        }
      }
      const std::vector<std::uint8_t> bytes = StoredBytes(stored, fatBits);
      for (const EntryForm form : {EntryForm::kStored, EntryForm::kWords}) {
        std::vector<FoundRun> got;
        tool::FreeRunFinder finder(fatBits, form, [&](RunKind kind, const ClusterRun& run) {
          got.push_back({kind == RunKind::kFree ? "free" : "bad", run.start, run.count});
        });
        for (std::size_t c = 2; c < fat.size();) {
          const std::size_t n = std::min<std::size_t>(1 + random() % 40, fat.size() - c);
          if (form == EntryForm::kStored) {
            finder.Take(bytes.data() + c * width, static_cast<std::uint32_t>(c), n);
          } else {
            finder.TakeWords(fat.data() + c, static_cast<std::uint32_t>(c), n);
          }
          c += n;
        }
        finder.Finish();
        EXPECT_EQ(got, expected) << "round " << round << ", form " << static_cast<int>(form);
      }
    }
  }
}

}  // namespace
}  // namespace fatextents::testing
