// src/api: the exported functions and nothing else: each export checks its
// arguments, calls the rooms below in order and turns their results into the
// 1 or 0 the host sees; no exception and no error code crosses it. Logic a
// second export could share goes to the room it belongs to, not here.
//
// This file: the memory of the FAT copy, reserved at each opening and
// released at each closing.
#pragma once

namespace fatextents {

// Reserves BytesPerSector * SectorsPerFAT zero-filled bytes for the FAT copy
// in VolData.pFatBuffer. Returns 1 on success; 0 when the allocation failed (a
// size of 0 included), with pFatBuffer null.
int InitializeGlobalFAT();

// Releases the FAT copy, if there is one, and leaves pFatBuffer null.
void FreeGlobalFAT();

}  // namespace fatextents
