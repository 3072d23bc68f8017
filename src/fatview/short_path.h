// Resolving a host path to its 8.3 form on a volume, as a system with a FAT
// driver does for GetShortPathNameA.
#pragma once

#include <cstdint>

#include "fatview/byte_source.h"

namespace fatextents::fatview {

// Resolves a host path ("C:\My Documents\Long File Name.txt", forward slashes
// allowed) on the volume in source and writes its 8.3 form
// ("C:\MYDOCU~1\LONGFI~1.TXT") with GetShortPathNameA's contract: the length
// without the terminator when it fits in size characters, else the size
// needed (nothing written); 0 on failure with *lastError set (2 file not
// found, 3 path not found, ...). The drive letter is not compared with the
// volume.
std::uint32_t ShortPathOnVolume(ByteSource& source, const char* longPath, char* shortPath,
                                std::uint32_t size, std::uint32_t* lastError);

}  // namespace fatextents::fatview
