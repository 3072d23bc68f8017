// A directory's listing as the walk takes it: its entries in on-disk order,
// their names, and how much of its chain it read. Whoever lists a directory
// (the command's threads, or a caller's one at a time) fills one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondisk/entry_stamps.h"
#include "treewalk/chain_part.h"

namespace fatextents::treewalk {

// One entry of a listed directory, dot entries and volume labels left out.
struct ListedEntry {
  std::size_t nameOffset = 0;  // in Listing::names
  std::uint32_t nameLength = 0;
  std::uint32_t firstCluster = 0;
  std::uint32_t size = 0;
  bool isDirectory = false;
  std::uint8_t attributes = 0;  // DIR_Attr, from listers that keep it (0 from others)
  bool deleted = false;         // a free entry, from a lister told to list them: nothing to follow
};

// A directory's entries in on-disk order, as far as it could be listed.
struct Listing {
  std::vector<ListedEntry> entries;
  // The indices in entries of the directories with a first cluster, the
  // entries a walk follows, rising.
  std::vector<std::uint32_t> directories;
  std::string names;  // the entries' names (long names where there are), one after another
  // The entries' DIR_Name bytes, kDirNameBytes each, in their order; empty
  // from a lister told to skip them.
  std::string shortNames;
  // The entries' attributes and times, in their order; empty from a lister
  // told to skip them.
  std::vector<EntryStamps> stamps;
  // The bytes as stored of the names that did not decode whole
  // (walk/entry_names.h), by index in entries, in rising order.
  std::vector<std::pair<std::uint32_t, std::string>> rawNames;
  bool whole = true;  // false: the listing stopped early, for reason
  std::string reason;
  ChainPart part;  // how much of its chain the listing read

  std::string_view NameOf(const ListedEntry& entry) const {
    return std::string_view(names).substr(entry.nameOffset, entry.nameLength);
  }
};

}  // namespace fatextents::treewalk
