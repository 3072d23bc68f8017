// Whether a file's runs, as the library returned them, hold as many
// clusters as its size needs: `runs`' one check of a chain.
#pragma once

#include <cstdint>
#include <string>

#include "fatview/geometry.h"
#include "model/file_record.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// What `runs` says on stderr when a file's chain, as the library returned
// its runs, disagrees with its size: "2000 bytes need 4 clusters of 512
// bytes, the chain has 3". Empty when it agrees. inChain: the clusters of
// the runs that start on a data cluster.
std::string ChainSizeDisagreement(const fatview::Geometry& layout, std::uint64_t size,
                                  std::uint64_t inChain);

// The clusters of a file's runs that lie in the data region.
std::uint64_t ClustersInChain(const fatview::Geometry& layout, const FileRecord& file);

}  // namespace fatextents::tool
