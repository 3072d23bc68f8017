// Room for every thread's malloc arena from the start. glibc gives a thread
// that allocates an arena of its own with 128 KiB of room, and then grows it
// a page at a time, an mprotect for every page; each of those holds up the
// page faults of every other thread of the process, and the listing threads
// of a walk made hundreds of them. With a few MiB of room from the start an
// arena of the walk seldom grows at all. The room is address space: only
// the pages written are taken.
#pragma once

namespace fatextents::tool {

// Asks the C library for that room; nothing where it is not glibc's. Call
// once, before the first thread starts.
void ReserveMallocArenaRoom();

}  // namespace fatextents::tool
