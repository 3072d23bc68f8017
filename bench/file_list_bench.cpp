// BuildFileList on chains of 2^20 clusters laid out in an in-memory FAT32
// table: how many clusters per second the run scan turns into a list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "core/vol_data.h"
#include "files/extent_list.h"
#include "platform/platform.h"

namespace {

using fatextents::VolData;

constexpr std::uint32_t kChainClusters = 1u << 20;
constexpr std::uint32_t kEndOfChain = 0x0FFFFFFFu;

enum class Layout {
  kContiguous,  // 2, 3, 4, ...: one run
  kAlternate,   // 2, 4, 6, ..., then 3, 5, 7, ...: every run one cluster, forward
  kRandom,      // a random order of all clusters: every run one cluster, anywhere
};

// A FAT32 table of kChainClusters data clusters, all on one chain.
struct ChainTable {
  std::vector<std::uint8_t> fat;
  std::uint32_t first = 0;
  std::uint32_t runs = 0;
};

void StoreLe32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

ChainTable MakeChain(Layout layout) {
  std::vector<std::uint32_t> order(kChainClusters);
  std::iota(order.begin(), order.end(), 2u);
  if (layout == Layout::kAlternate) {
    std::stable_partition(order.begin(), order.end(), [](std::uint32_t c) { return c % 2 == 0; });
  } else if (layout == Layout::kRandom) {
    // The same order at every run, so that runs compare.
    std::mt19937 random(20240601u);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::shuffle(order.begin(), order.end(), random);
  }
  ChainTable table;
  table.fat.assign((static_cast<std::size_t>(kChainClusters) + 2) * 4, 0);
  StoreLe32(table.fat.data(), 0x0FFFFFF8u);
  StoreLe32(table.fat.data() + 4, kEndOfChain);
  table.first = order.front();
  table.runs = 1;
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    StoreLe32(table.fat.data() + static_cast<std::size_t>(order[i]) * 4, order[i + 1]);
    if (order[i + 1] != order[i] + 1) {
      ++table.runs;
    }
  }
  StoreLe32(table.fat.data() + static_cast<std::size_t>(order.back()) * 4, kEndOfChain);
  return table;
}

// Points VolData at the table for the length of one benchmark run and puts
// the record back afterwards, so that no closing ever frees the table.
class InstalledTable {
 public:
  explicit InstalledTable(ChainTable& table) : saved_(VolData) {
    VolData.IsFAT32 = 1;
    VolData.BytesPerSector = 512;
    VolData.SectorsPerCluster = 1;
    VolData.ClusterLimit = kChainClusters + 2;
    VolData.FatEntryCount = static_cast<std::uint32_t>(table.fat.size() / 4);
    VolData.pFatBuffer = table.fat.data();
  }
  ~InstalledTable() { VolData = saved_; }
  InstalledTable(const InstalledTable&) = delete;
  InstalledTable& operator=(const InstalledTable&) = delete;

 private:
  fatextents::VOL_DATA saved_;
};

void BuildFileListOn(benchmark::State& state, Layout layout) {
  ChainTable table = MakeChain(layout);
  const InstalledTable installed(table);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    FILE_LIST_HEADER* pList = nullptr;
    if (fatextents::BuildFileList(&pList, table.first) != 1 || pList->EntryCount != table.runs) {
      state.SkipWithError("BuildFileList gave a wrong list");
      fatextents::Platform().FreeList(pList);
      break;
    }
    benchmark::DoNotOptimize(pList);
    fatextents::Platform().FreeList(pList);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kChainClusters);
  state.counters["clusters/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kChainClusters, benchmark::Counter::kIsRate);
  state.counters["runs"] = table.runs;
}

BENCHMARK_CAPTURE(BuildFileListOn, contiguous, Layout::kContiguous)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BuildFileListOn, alternate, Layout::kAlternate)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BuildFileListOn, random, Layout::kRandom)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
