// src/volume: access to the open volume as sectors and a FAT: the sector
// reader, the boot sector and the geometry worked out from it, the in-memory
// FAT and its lookups. Directories and paths belong to src/files.
//
// This file: whole-sector reads of the open volume, one seek and one read per
// call.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace fatextents {

// Reads count sectors from startSector into buffer, which holds at least
// count * BytesPerSector bytes. Returns 1 when every byte asked for was read;
// 0 when the seek or the read failed or delivered fewer bytes (the end of the
// volume), the rest of the buffer then unspecified. The first read of the
// process sets BytesPerSector from 0 to 512.
int ReadSectors(VolumeHandle hVolume, std::uint32_t startSector, std::uint32_t count, void* buffer);

// ReadSectors addressed by cluster number: count clusters from cluster.
int ReadCluster(VolumeHandle hVolume, std::uint32_t cluster, std::uint32_t count, void* buffer);

}  // namespace fatextents
