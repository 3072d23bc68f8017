// The plain read that sets the floor a request or a walk is measured against.
#pragma once

#include <cstdint>

namespace fatextents::bench {

// Reads length bytes at offset of fd into buffer with pread, to the end.
// False on an error or a short read.
bool ReadFully(int fd, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length);

}  // namespace fatextents::bench
