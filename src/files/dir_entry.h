// Finding the 32-byte directory entry of one 8.3 name in a directory buffer.
#pragma once

#include <cstdint>

#include "ondisk/dir_entry_fields.h"

namespace fatextents {

// Turns one path component into the 11-byte DIR_Name layout: up to eight
// characters before the first '.', up to three after it, blank-filled. The
// character that ends the base name is skipped, whatever it is.
void BuildSearchPattern(const char* name, std::uint8_t pattern[11]);

// Returns the first entry in buffer order whose DIR_Name equals the pattern
// of name, passing over long-name entries (DIR_Attr exactly 0x0F), free
// entries (first byte 0xE5) and the volume label (any other DIR_Attr with
// 0x08 set); null when none matches or pCluster is null. A name whose first
// byte is 0xE5 matches the 0x05 that stands for it on disk. Only whole
// entries within length bytes are looked at.
const std::uint8_t* FindEntryInCluster(const std::uint8_t* pCluster, std::uint32_t length,
                                       const char* name);

}  // namespace fatextents
