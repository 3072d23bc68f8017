// An exFAT volume read into the model the FAT walk builds (model/volume_model.h),
// so that the report, the map and the files listing analyse and print it
// with the code they use for FAT: the FAT in use read once, every directory
// listed depth first from the root (src/exfat), and each stream's clusters
// put into the model's FAT as a FAT chain says them. A stream with its
// NoFatChain flag set gets the links its run implies (its own FAT entries,
// which the format leaves undefined, are not used); a cluster no stream holds
// keeps its FAT entry when the bitmap marks it allocated (an entry that links
// to nothing becomes an end mark: a lost chain of its own), and is free when
// the bitmap says so. What only exFAT can say goes into model->exFat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exfat/volume.h"
#include "model/volume_model.h"
#include "walk/volume_walk.h"

namespace fatextents::tool {

// The names the exFAT walk gives the nodes of the volume's own tables.
inline constexpr char kBitmapNodeName[] = "/<allocation bitmap>";
inline constexpr char kUpcaseNodeName[] = "/<up-case table>";

// The most clusters an exFAT volume may have for the model, whose FAT
// entries are FAT32's 28 bits: a larger heap is refused.
inline constexpr std::uint32_t kMaxModelClusters = 0x0FFFFFF5u;

// Walks the volume (open, over source) into *model: its layout as a FAT32
// layout with the heap as data region, one node per file and directory, the
// root "/" node 0, the bitmap and the up-case table nodes 1 and 2. Each
// cluster of a directory is listed at most once: a directory whose clusters
// are another's, or whose chain runs into clusters held before it, is not
// listed (a walk error). Work is bounded by the FAT, the directories'
// clusters and the entries. False, with *error, only when the FAT cannot be
// read or the heap has more than kMaxModelClusters clusters. The
// directories are listed ahead on up to listingThreads threads (0:
// WorkerCount(); 1: none, each listed when the walk comes to it); the model
// is the same whatever the number.
bool LoadExFatModel(exfat::Volume& volume, fatview::ByteSource& source, VolumeModel* model,
                    const WalkProgress& progress, std::string* error, unsigned listingThreads = 0);

// The volume's layout as the model and the outputs take a FAT32 one: the
// FAT in use from reservedSectors, the heap as the data region from
// firstDataSector, no root region.
fatview::Geometry ExFatLayout(const exfat::BootRegion& boot);

// The text of a set of exFAT problems, "bad set checksum, bad name hash";
// the chain problems left out when withChains is false (the model's FAT
// tells those).
std::string ExFatProblemsText(const exfat::Problems& problems, bool withChains);

}  // namespace fatextents::tool
