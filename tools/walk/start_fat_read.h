// How the walks of `report`, `map` and `files` start: the FAT read on a
// thread of its own while the first directories are listed.
#pragma once

#include <cstdint>
#include <string>

#include "fatview/byte_source.h"
#include "fatview/geometry.h"
#include "fatview/volume.h"
#include "model/cluster_array.h"
#include "walk/fat_reader.h"
#include "walk/read_tally.h"

namespace fatextents::tool {

// Starts reader on source into *fat (on a thread of its own when threaded),
// its bytes counted into *tally; cuts *layout to the clusters the FAT has
// entries for and returns what that cut says ("the FAT has entries for N of
// M clusters"; empty when none); and lets view follow directory chains
// through the entries read so far, reading the FAT sector of one not yet
// in. The caller ends it with reader.Finish and view.UseFatEntries(nullptr).
std::string StartFatRead(FatReader& reader, fatview::Volume& view, fatview::ByteSource& source,
                         fatview::Geometry* layout, ClusterArray<std::uint32_t>* fat, bool threaded,
                         ReadTally& tally);

}  // namespace fatextents::tool
