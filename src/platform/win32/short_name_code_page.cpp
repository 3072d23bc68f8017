// The code page of 8.3 names on Windows: the system's OEM code page, in
// which its FAT driver stores them.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/short_name_page.h"

namespace fatextents {

bool ShortNameCodePage(fatview::CodePage* page) {
  return fatview::CodePage::Load(GetOEMCP(), page);
}

}  // namespace fatextents
