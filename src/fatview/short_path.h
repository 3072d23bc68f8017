// Resolving a host path to its 8.3 form on a volume, as a system with a FAT
// driver does for GetShortPathNameA.
#pragma once

#include <cstdint>

#include "fatview/byte_source.h"
#include "fatview/code_page.h"

namespace fatextents::fatview {

// Resolves a host path ("C:\My Documents\Long File Name.txt", forward slashes
// allowed) on the volume in source and writes its 8.3 form
// ("C:\MYDOCU~1\LONGFI~1.TXT") with GetShortPathNameA's contract: the length
// without the terminator when it fits in size characters, else the size
// needed (nothing written); 0 on failure with *lastError set (2 file not
// found, 3 path not found, ...). The drive letter is not compared with the
// volume. With a code page, a component also matches a short name as the
// characters that the name's bytes stand for in that page; the answer holds
// the bytes of the entries as they are.
std::uint32_t ShortPathOnVolume(ByteSource& source, const char* longPath, char* shortPath,
                                std::uint32_t size, std::uint32_t* lastError,
                                const CodePage* codePage = nullptr);

}  // namespace fatextents::fatview
