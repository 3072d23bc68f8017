// The room of the malloc arenas.
#include "parallel/arena_room.h"

// Any header of the C library names the library (__GLIBC__); malloc.h only
// where it is glibc's.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fatextents::tool {

void ReserveMallocArenaRoom() {
#if defined(__GLIBC__)
  // M_TOP_PAD is the room a new arena starts with, and what the main
  // arena's heap grows by beyond a request. It also fixes the threshold from
  // which blocks are mapped on their own at its default, 128 KiB.
  constexpr int kRoomBytes = 4 << 20;
  (void)mallopt(M_TOP_PAD, kRoomBytes);
#endif
}

}  // namespace fatextents::tool
