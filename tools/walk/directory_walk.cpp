// The command's listings, plugged into the walk.
#include "walk/directory_walk.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace fatextents::tool {

namespace {

class CommandListings final : public treewalk::DirectoryListings {
 public:
  CommandListings(DirectoryLister& lister, ListingsAhead* ahead) : lister_(lister), ahead_(ahead) {}

  Listing* Prepared(std::uint32_t first) override {
    // Taken from the listings ahead whatever comes of it, so that the
    // window moves on; the one before is given back, to be freed there.
    listedAhead_ = ahead_ != nullptr ? ahead_->Take(first, std::move(listedAhead_)) : nullptr;
    return listedAhead_.get();
  }

  void List(fatview::Volume& view, std::uint32_t first, const ChainPart& part,
            Listing& listing) override {
    if (ahead_ != nullptr) {
      ahead_->WalkListed();
    }
    std::uint64_t done = 0;
    ignored_.clear();
    lister_.ListOne(view, first, part, listing, ignored_, done);
  }

  void Ahead(std::span<const WalkedDirectory> pending) override {
    if (ahead_ != nullptr) {
      ahead_->Ahead(pending);
    }
  }

 private:
  DirectoryLister& lister_;
  ListingsAhead* ahead_;
  std::unique_ptr<Listing> listedAhead_;
  std::vector<std::uint32_t> ignored_;
};

}  // namespace

void WalkDirectories(fatview::Volume& view, DirectoryLister& lister, DirectoryVisitor& visitor,
                     const DirectoryProgress& progress, ListingsAhead* ahead) {
  CommandListings listings(lister, ahead);
  treewalk::WalkDirectories(view, listings, visitor, progress);
}

}  // namespace fatextents::tool
