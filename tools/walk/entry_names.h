// The name of a listed entry as the model keeps it: UTF-8 always, an 8.3
// name decoded through the volume's OEM code page, and, for the few names
// that do not decode whole, their bytes as the volume stores them.
#pragma once

#include <string>
#include <string_view>

#include "fatview/code_page.h"
#include "fatview/dir_entry.h"

namespace fatextents::tool {

// Appends entry's name to *names: its long name (UTF-8 from the FAT view),
// or its 8.3 name decoded through page as a system shows it (DIR_NTRes's
// lower case applied to every letter). True when the name decoded whole. False when it lost
// something: a long name with a surrogate without its partner, an 8.3 name
// with a byte that page has no character for (or any byte from 0x80 when
// page was never loaded); U+FFFD stands in its place, and *raw gets the
// name's bytes as stored: the long name's UTF-16LE units up to the
// terminator, or the 8.3 name's OEM bytes ("NAME.EXT", no padding).
bool AppendEntryName(const fatview::DirEntry& entry, const fatview::CodePage& page,
                     std::string* names, std::string* raw);

// Appends OEM bytes (8.3 names, a short path) to *out as UTF-8 through page,
// each letter in lower case when lowerCase is true. False when a byte stands
// for no character in page, or is one from 0x80 and page was never loaded:
// U+FFFD stands in its place.
bool AppendOemText(std::string_view oem, const fatview::CodePage& page, std::string* out,
                   bool lowerCase = false);

}  // namespace fatextents::tool
