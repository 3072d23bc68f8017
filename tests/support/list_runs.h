// The records of a returned list as (StartCluster, ClusterCount) pairs, for
// comparing lists with expected runs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fatextents.h"
#include "support/mtools_image.h"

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

// The runs GetFATFileExtents answers for path, as mtools' pairs; *ok says
// whether it answered 1 (the list is empty then when it did not).
inline std::vector<MtoolsRun> RequestedRuns(const std::string& path, bool* ok) {
  FILE_LIST_HEADER* list = nullptr;
  std::uint32_t cluster = 0;
  std::vector<MtoolsRun> runs;
  *ok = GetFATFileExtents(path.c_str(), &list, &cluster) == 1;
  if (*ok) {
    for (const ListRun& run : Runs(list)) runs.push_back({run.first, run.second});
    FreeMemory(list);
  }
  return runs;
}

}  // namespace fatextents::testing
