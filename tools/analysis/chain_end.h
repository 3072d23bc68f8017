// How the walk of a chain ended: the one name for it that the report's
// analysis, the map and `files` share.
#pragma once

namespace fatextents::tool {

// What stopped the walk of a chain.
enum class ChainEnd {
  kNone,        // no first cluster: an empty file
  kEndMark,     // an end-of-chain mark, as it should
  kFree,        // the entry of the last cluster is free
  kBad,         // the entry of the last cluster is the bad-cluster mark
  kOutOfRange,  // the first cluster or an entry is no data cluster
  kLoop,        // the chain comes back to one of its own clusters
  // `files` only: the chain runs into a cluster given already to a chain
  // walked before (ChainRunner); the report finds cross-links in joins.h.
  kJoin,
};

const char* ChainEndName(ChainEnd end);  // "end", "free", "bad", "out_of_range", "loop", "join"

}  // namespace fatextents::tool
