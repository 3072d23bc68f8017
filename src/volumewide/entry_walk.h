// Every file and directory of the open volume with its runs, in directory
// order, for EnumerateFATEntries.
#pragma once

#include "fatextents.h"

namespace fatextents {

enum class WalkEnd { kDone, kStopped, kFailed };

// Reads the library's FAT copy once, lists the directories through the
// volume handle and calls callback for every entry (fatextents.h says what
// it gets). kFailed when the FAT or a directory cannot be read, or memory
// runs out; no callback is made after that.
WalkEnd WalkEntries(char driveLetter, FATEXTENTS_ENTRY_CALLBACK callback, void* context);

}  // namespace fatextents
