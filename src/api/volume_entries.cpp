// Every file and directory of the open volume through the host's callback.
#include <exception>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "fatextents.h"
#include "volumewide/entry_walk.h"

using fatextents::DebugTrace::Error;

// Returns 1 after a complete walk, 2 after a stopped one and 0 on failure; each 0 comes with an
// Error event of code -1.
extern "C" FATEXTENTS_API int EnumerateFATEntries(FATEXTENTS_ENTRY_CALLBACK callback,
                                                  void* context) {
  if (callback == nullptr) {
    Error(fatextents::HostText::kEnumerateFATEntriesInvalidParameterCallbackNULL, -1);
    return 0;
  }
  // Both are tested because an opening that fails in InitializeGlobalFAT leaves the handle open
  // with pFatBuffer null.
  if (fatextents::VolData.hVolume == fatextents::kInvalidHandle ||
      fatextents::VolData.pFatBuffer == nullptr) {
    Error(fatextents::HostText::kEnumerateFATEntriesNoVolumeOpen, -1);
    return 0;
  }
  try {
    switch (fatextents::WalkEntries(fatextents::VolData.DriveLetter, callback, context)) {
      case fatextents::WalkEnd::kDone:
        return 1;
      // A stopped walk is a result of its own, so no trace event is sent.
      case fatextents::WalkEnd::kStopped:
        return 2;
      case fatextents::WalkEnd::kFailed:
        break;
    }
    Error(fatextents::HostText::kEnumerateFATEntriesAReadFailed, -1);
  } catch (const std::exception&) {
    Error(fatextents::HostText::kEnumerateFATEntriesOutOfMemory, -1);
  }
  return 0;
}
