// The free and the bad clusters of the open volume as lists.
#include "volumewide/cluster_runs.h"

#include <exception>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "fatextents.h"

namespace {

// Both exports below run through here; they differ only in the cluster state asked for and in
// refusal, the trace text that names the call.
int BuildStateList(fatextents::ClusterState state, FILE_LIST_HEADER** list, const char* refusal) {
  // An open handle alone is not enough: the FAT buffer must exist too. A refusal leaves *list as
  // the host had it.
  if (list == nullptr || fatextents::VolData.hVolume == fatextents::kInvalidHandle ||
      fatextents::VolData.pFatBuffer == nullptr) {
    fatextents::DebugTrace::Error(refusal, -1);
    return 0;
  }
  // The callers have C linkage and the host may be C, so a std::exception ends here as a trace
  // error and a 0.
  try {
    return fatextents::BuildClusterStateList(state, list);
  } catch (const std::exception&) {
    fatextents::DebugTrace::Error(fatextents::HostText::kBuildClusterStateListOutOfMemory, -1);
    return 0;
  }
}

}  // namespace

extern "C" FATEXTENTS_API int GetFATFreeRuns(FILE_LIST_HEADER** list) {
  return BuildStateList(fatextents::ClusterState::kFree, list,
                        fatextents::HostText::kGetFATFreeRunsNoVolumeOpenOrListNULL);
}

extern "C" FATEXTENTS_API int GetFATBadRuns(FILE_LIST_HEADER** list) {
  return BuildStateList(fatextents::ClusterState::kBad, list,
                        fatextents::HostText::kGetFATBadRunsNoVolumeOpenOrListNULL);
}
