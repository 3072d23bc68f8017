// `fatextents free` on exFAT volumes: the free runs are the clusters of the
// heap that The Sleuth Kit's blkls calls unallocated (its record is of
// sectors, from the allocation bitmap), in runs, with their bytes in VOLUME.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exfat/exfat_oracle.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using Json = nlohmann::json;

std::string ImagesDir() { return std::string(FATEXTENTS_SOURCE_DIR) + "/tests/exfat/images"; }

// The heap's clusters blkls lists as unallocated: sectors of the heap from
// heapSector on, spc to a cluster, numbered from 2.
std::set<std::uint32_t> BlklsFreeClusters(const std::string& image, std::uint64_t heapSector,
                                          std::uint32_t spc) {
  std::string out;
  EXPECT_TRUE(RunProgram({"blkls", "-l", "-e", image}, &out)) << out;
  std::set<std::uint32_t> clusters;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos || line.substr(bar + 1) != "f" || line[0] < '0' || line[0] > '9') {
      continue;
    }
    const std::uint64_t sector = std::stoull(line.substr(0, bar));
    if (sector >= heapSector) {
      clusters.insert(static_cast<std::uint32_t>(2 + (sector - heapSector) / spc));
    }
  }
  return clusters;
}

TEST(ExFatFree, FreeRunsAreTheBitmapsFreeClustersAsTheSleuthKitReadsThem) {
  std::string version;
  if (!RunProgram({"blkls", "-V"}, &version)) {
    GTEST_SKIP() << "blkls (The Sleuth Kit) is not installed";
  }
  for (const char* name : {"basic", "fragmented", "sector4k"}) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(exfat::testing::ReadGzipFile(ImagesDir() + "/" + name + ".img.gz", &bytes));
    const std::string image = ScratchPath(std::string("exfat-free-") + name + ".img");
    {
      std::ofstream out(image, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    // The boot sector's shifts and the heap's offset, read here.
    const std::uint32_t sectorBytes = 1u << bytes[108];
    const std::uint32_t spc = 1u << bytes[109];
    const std::uint64_t heapSector =
        bytes[88] | bytes[89] << 8 | bytes[90] << 16 | static_cast<std::uint64_t>(bytes[91]) << 24;

    const ToolResult free = RunTool({"free", "--json", image});
    ASSERT_EQ(free.status, 0) << free.err;
    EXPECT_EQ(SchemaFaults(free.out, "free_document"), "");
    const Json doc = Json::parse(free.out);
    EXPECT_EQ(doc["fat_type"], "exFAT");
    std::set<std::uint32_t> listed;
    std::uint32_t previousEnd = 0;
    for (const Json& run : doc["runs"]) {
      ASSERT_EQ(run["kind"], "free");
      const auto start = run["start"].get<std::uint32_t>();
      const auto count = run["cluster_count"].get<std::uint32_t>();
      EXPECT_GT(start, previousEnd) << "runs in order, each ended by a cluster in use";
      previousEnd = start + count;
      EXPECT_EQ(run["offset"].get<std::uint64_t>(),
                (heapSector + std::uint64_t{start - 2} * spc) * sectorBytes);
      EXPECT_EQ(run["length"].get<std::uint64_t>(), std::uint64_t{count} * spc * sectorBytes);
      for (std::uint32_t c = start; c < start + count; ++c) {
        listed.insert(c);
      }
    }
    EXPECT_EQ(listed, BlklsFreeClusters(image, heapSector, spc));
    EXPECT_EQ(doc["free_cluster_count"].get<std::size_t>(), listed.size());

    const ToolResult report = RunTool({"report", "--json", image});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(Json::parse(report.out)["cluster_counts"]["free"].get<std::size_t>(), listed.size());
  }
}

}  // namespace
}  // namespace fatextents::testing
