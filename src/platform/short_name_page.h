// The OEM code page in which the open volume's 8.3 names are read as text:
// each platform says which (platform/<name>/short_name_code_page.cpp).
#pragma once

#include "fatview/code_page.h"

namespace fatextents {

// A copy of the code page in force; false when none can be had, and bytes
// past ASCII then stand for no character.
bool ShortNameCodePage(fatview::CodePage* page);

}  // namespace fatextents
