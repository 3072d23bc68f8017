// How a directory of a volume is listed: its entries decoded into a
// Listing, the names in one block, 8.3 names through a code page. Every
// walk lists through ListOne, on its own thread or on the helpers that list
// ahead of it (listings_ahead.h).
#pragma once

#include <cstdint>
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
  // Sets what ListOne needs: the volume's cluster size and the code page
  // of its 8.3 names.
  void Prepare(const fatview::Volume& view, const fatview::CodePage& codePage);

  // Listings from here on keep no DIR_Name bytes (Listing::shortNames stays
  // empty): for a walk into the model, which keeps none.
  void SkipShortNames() { keepShortNames_ = false; }
  // Nor their attributes and times (Listing::stamps stays empty).
  void SkipStamps() { keepStamps_ = false; }
  // Listings from here on hold the free (deleted) entries too, marked
  // ListedEntry::deleted, their first byte read as '?'; none is followed.
  void ListDeleted() { listDeleted_ = true; }

  // Lists one directory (first cluster 0 for the root) into listing, as far
  // as part allows, through view; found gets the first clusters its entries
  // lead to, done the clusters they account for. After Prepare; const, so
  // that several threads may list at once, each through a view of its own.
  void ListOne(fatview::Volume& view, std::uint32_t first, const ChainPart& part, Listing& listing,
               std::vector<std::uint32_t>& found, std::uint64_t& done) const;

 private:
  std::uint32_t clusterShift_ = 0;
  bool keepShortNames_ = true;
  bool keepStamps_ = true;
  bool listDeleted_ = false;
  const fatview::CodePage* codePage_ = nullptr;  // of 8.3 names, from Prepare on
};

}  // namespace fatextents::tool
