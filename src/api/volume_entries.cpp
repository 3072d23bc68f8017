// Every file and directory of the open volume through the host's callback.
#include <exception>

#include "core/debug_trace.h"
#include "core/vol_data.h"
#include "fatextents.h"
#include "volumewide/entry_walk.h"

using fatextents::DebugTrace::Error;

extern "C" FATEXTENTS_API int EnumerateFATEntries(FATEXTENTS_ENTRY_CALLBACK callback,
                                                  void* context) {
  if (callback == nullptr) {
    Error("EnumerateFATEntries - Invalid Parameter: callback == NULL", -1);
    return 0;
  }
  if (fatextents::VolData.hVolume == fatextents::kInvalidHandle ||
      fatextents::VolData.pFatBuffer == nullptr) {
    Error("EnumerateFATEntries - no volume open", -1);
    return 0;
  }
  try {
    switch (fatextents::WalkEntries(fatextents::VolData.DriveLetter, callback, context)) {
      case fatextents::WalkEnd::kDone:
        return 1;
      case fatextents::WalkEnd::kStopped:
        return 2;
      case fatextents::WalkEnd::kFailed:
        break;
    }
    Error("EnumerateFATEntries - a read failed", -1);
  } catch (const std::exception&) {
    Error("EnumerateFATEntries - out of memory", -1);
  }
  return 0;
}
