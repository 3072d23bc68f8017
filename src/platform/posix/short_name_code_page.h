// The OEM code page in which the POSIX short-path service reads the 8.3
// names of every bound volume: one per process, 850 until the host sets
// another (SetShortNameCodePage, exported).
#pragma once

#include "fatview/code_page.h"

namespace fatextents {

// A copy of the code page in force; false when none can be had (the system
// cannot convert even the default), and names then match byte for byte.
bool ShortNameCodePage(fatview::CodePage* page);

}  // namespace fatextents
