// The short-path operation of the POSIX platform table.
#pragma once

#include <cstdint>

namespace fatextents {

// GetShortPathNameA's answer for a path on a bound drive letter, worked out
// by the FAT view on the volume the letter is bound to (inside the window of
// its binding): the system's own view of the volume, sharing nothing with
// the library's. The volume is read through a descriptor kept open on the
// binding between calls (drive_bindings.h), but read afresh at every call:
// nothing read in one call is used in the next. 8.3 names are read in the
// process's code page (short_name_code_page.h). The last error is set as
// GetShortPathNameA sets it.
std::uint32_t PosixGetShortPath(const char* longPath, char* shortPath, std::uint32_t size);

}  // namespace fatextents
