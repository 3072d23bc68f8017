// Zero-filled, page-granular blocks on POSIX systems, the AllocPages and
// FreePages operations of the platform table.
#pragma once

#include <cstddef>

namespace fatextents {

// A block of at least size bytes, page-aligned and filled with zeros; null
// for a size of 0 (invalid parameter) or when no memory is left (not enough
// memory), the reason in the last error. The blocks of a request's
// directory walk are small and taken anew at every request: a few small
// blocks given back are kept and handed out again, cleared, so that a
// request maps no memory of its own once the process has made one.
void* PosixAllocPages(std::size_t size);

// Gives back a whole block from PosixAllocPages; nothing for null.
void PosixFreePages(void* pBlock);

}  // namespace fatextents
