// `report` and `map` where their threads meet: a volume of many directories,
// listed on several threads, whose directory chains run into each other,
// and enough files for the analysis to walk them on several threads, with
// cross-links between files that different threads take. The figures are
// those of one thread; under ThreadSanitizer (scripts/test.sh) a race is a
// report on stderr and exit status 66, and fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/crafted_volume.h"
#include "support/image_builder.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

TEST(ThreadsCommandTest, ReportAndMapOnManyDirectoriesWithCrossLinksBetweenThreads) {
  constexpr std::uint32_t kDirectories = 64;
  constexpr std::uint32_t kFilesEach = 80;  // 5,120 files: the analysis takes threads
  CraftedVolume crafted = CraftedVolume::Fat32({.clusters = 70000});
  std::uint32_t next = 10;
  std::vector<RawEntry> root;
  std::vector<std::uint32_t> fileFirst;
  std::vector<std::uint32_t> fileLast;
  for (std::uint32_t d = 0; d < kDirectories; ++d) {
    // A directory of 6 clusters (80 entries of 32 bytes need 5); every
    // fourth one's last cluster runs into the next one's last, past the
    // entries of both.
    const std::uint32_t first = next;
    next += 6;
    char name[16];
    std::snprintf(name, sizeof name, "DIR%05u   ", d);
    root.push_back(ShortEntry(name, kAttrDirectory, first));
    crafted.Chain({first, first + 1, first + 2, first + 3, first + 4, first + 5},
                  d % 4 == 0 && d + 1 < kDirectories ? first + 6 + 5 : kEndOfChain);
    std::vector<RawEntry> entries;
    for (std::uint32_t f = 0; f < kFilesEach; ++f) {
      const std::uint32_t clusters = 1 + (d + f) % 3;
      std::vector<std::uint32_t> chain;
      for (std::uint32_t k = 0; k < clusters; ++k) {
        chain.push_back(40000 + static_cast<std::uint32_t>(fileFirst.size()) * 4 + k);
      }
      crafted.Chain(chain);
      fileFirst.push_back(chain.front());
      fileLast.push_back(chain.back());
      std::snprintf(name, sizeof name, "F%07uBIN", d * kFilesEach + f);
      entries.push_back(ShortEntry(name, kAttrArchive, chain.front(), clusters * 512));
    }
    WriteEntries(crafted, first, 0, entries);
  }
  crafted.Chain({2, 3, 4, 5});  // the root: 64 entries
  WriteEntries(crafted, kRoot, 0, root);
  // Files at the start run on into files near the end, and the other way.
  for (std::uint32_t i = 0; i < 40; ++i) {
    const std::uint32_t from = i * 7;
    const std::uint32_t to = static_cast<std::uint32_t>(fileFirst.size()) - 1 - i * 11;
    crafted.SetFat(i % 2 == 0 ? fileLast[from] : fileLast[to],
                   i % 2 == 0 ? fileFirst[to] : fileFirst[from]);
  }
  const std::string image = ScratchPath("threads-command.img");
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(crafted.bytes.data()),
             static_cast<std::streamsize>(crafted.bytes.size()));

  const ToolResult report = RunTool({"report", "--json", image});
  EXPECT_EQ(report.status, 1) << report.err.substr(0, 4000);
  EXPECT_EQ(report.err.find("ThreadSanitizer"), std::string::npos) << report.err.substr(0, 4000);
  const nlohmann::json doc = nlohmann::json::parse(report.out);
  EXPECT_EQ(doc["file_count"], kDirectories * kFilesEach);
  EXPECT_EQ(doc["directory_count"], kDirectories);
  EXPECT_EQ(doc["cross_links"].size(), 40u + kDirectories / 4);
  for (int round = 0; round < 3; ++round) {
    const ToolResult again = RunTool({"report", "--json", image});
    EXPECT_EQ(again.out, report.out) << "round " << round;
    EXPECT_EQ(again.err.find("ThreadSanitizer"), std::string::npos);
  }
  const ToolResult map = RunTool({"map", image, ScratchPath("threads-command.svg")});
  EXPECT_EQ(map.status, 1) << map.err.substr(0, 4000);
  EXPECT_EQ(map.err.find("ThreadSanitizer"), std::string::npos) << map.err.substr(0, 4000);
}

}  // namespace
}  // namespace fatextents::testing
