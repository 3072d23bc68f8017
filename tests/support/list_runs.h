// The records of a returned list as (StartCluster, ClusterCount) pairs, for
// comparing lists with expected runs.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fatextents.h"

namespace fatextents::testing {

using ListRun = std::pair<std::uint32_t, std::uint32_t>;

inline std::vector<ListRun> Runs(const FILE_LIST_HEADER* list) {
  std::vector<ListRun> runs;
  const FILE_LIST_ENTRY* entries = FILE_LIST_ENTRIES(list);
  for (std::uint32_t i = 0; i < list->EntryCount; ++i) {
    runs.emplace_back(entries[i].StartCluster, entries[i].ClusterCount);
  }
  return runs;
}

}  // namespace fatextents::testing
