// The POSIX layer's last error: a thread's own, in the Win32 numbering that
// the library's trace events carry.
#pragma once

#include <cstdint>

namespace fatextents {

void SetLastError(std::uint32_t error);
std::uint32_t PosixLastError();

// The Win32 number of an errno value.
std::uint32_t ErrorFromErrno(int error);

}  // namespace fatextents
