// Whether a file's runs, as the library returned them, hold as many
// clusters as its size needs: `runs`' one check of a chain.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fatview/geometry.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// What `runs` says on stderr when a file's chain, as the library returned
// its runs, disagrees with its size: "2000 bytes need 4 clusters of 512
// bytes, the chain has 3". Empty when it agrees. Runs that start on no data
// cluster hold no clusters.
std::string ChainSizeDisagreement(const fatview::Geometry& layout, std::uint64_t size,
                                  std::span<const ClusterRun> extents);

}  // namespace fatextents::tool
