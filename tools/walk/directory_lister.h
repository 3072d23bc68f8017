// A directory's listing as the command's walks take it: its entries, their
// names decoded, the directories they lead to. Whoever lists (the walk's
// thread, the listings ahead of it) lists through ListOne.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fatview/code_page.h"
#include "fatview/dir_entry.h"
#include "fatview/volume.h"
#include "ondisk/dir_entry_fields.h"
#include "treewalk/chain_part.h"
#include "treewalk/listing.h"

namespace fatextents::tool {

using treewalk::ChainPart;
using treewalk::ClaimDirectoryChain;
using treewalk::ListedEntry;
using treewalk::Listing;

class DirectoryLister {
 public:
  // Sets what ListOne needs: the cluster size of view, and the code page
  // 8.3 names are decoded through.
  void Prepare(const fatview::Volume& view, const fatview::CodePage& codePage);

  // Listings from here on keep no DIR_Name bytes (Listing::shortNames stays
  // empty): for a walk into the model, which keeps none.
  void SkipShortNames() { keepShortNames_ = false; }

  // Lists one directory (first cluster 0 for the root) into listing, as far
  // as part allows, through view; found gets the first clusters its entries
  // lead to, done the clusters they account for. After Prepare; from any
  // thread, each with a view of its own.
  void ListOne(fatview::Volume& view, std::uint32_t first, const ChainPart& part, Listing& listing,
               std::vector<std::uint32_t>& found, std::uint64_t& done) const;

 private:
  std::uint32_t clusterShift_ = 0;
  bool keepShortNames_ = true;
  const fatview::CodePage* codePage_ = nullptr;  // of 8.3 names, from Prepare on
};

}  // namespace fatextents::tool
