// The walk of `fatextents files`: the directory walk (walk/directory_walk.h)
// with the paths of the directories on the way down, so that each entry
// comes with its paths and nothing of the entries walked past is kept: the
// memory goes with the depth of the tree, not with its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fatview/code_page.h"
#include "fatview/geometry.h"
#include "walk/directory_walk.h"
#include "walk/node_paths.h"

namespace fatextents::tool {

// An entry as PathWalk hands it on; the views are valid for the call only.
struct WalkedEntry {
  std::size_t node = 0;        // in the walk's order (directory_walk.h)
  std::string_view name;       // UTF-8, long names where the entries have them
  std::string_view shortName;  // DIR_Name, 11 bytes; empty for the FAT32 root
  std::string_view raw;        // the name's bytes as stored, when it did not decode whole
  std::uint32_t firstCluster = 0;
  std::uint32_t size = 0;
  // Its attributes and times; nullptr for the FAT32 root, which has no
  // entry, and from a lister that skips them.
  const EntryStamps* stamps = nullptr;
  bool directory = false;
  bool root = false;     // the FAT32 root, whose paths are under's
  bool deleted = false;  // a free entry (DirectoryLister::ListDeleted)
};

class PathWalk : public DirectoryVisitor {
 public:
  // Short paths start with drive ("C:\"). With targets, an entry is
  // selected when its short path in the volume's bytes is a target or lies
  // under one; without, every entry is.
  PathWalk(const fatview::Geometry& layout, const fatview::CodePage& page, char drive,
           const std::unordered_set<std::string>* targets)
      : layout_(layout),
        page_(page),
        drive_(drive),
        targets_(targets),
        shortJoiner_(page, PathForms::kShortOnly),
        allJoiner_(page, PathForms::kAll) {}

  // The targets that some entry, or the root, stands for.
  const std::unordered_set<std::string>& MetTargets() const { return met_; }

  void Root() override {
    // The FAT32 root's own node comes before its directory is taken.
    EnterRoot(0);
    WalkedEntry entry;
    entry.node = 0;
    entry.name = "/";
    entry.firstCluster = layout_.rootCluster;
    entry.directory = true;
    entry.root = true;
    Node(entry, frames_.back().under, frames_.back().paths.selected);
  }

  void Enter(const WalkedDirectory& directory) override {
    if (frames_.empty()) {
      EnterRoot(directory.node);  // the FAT16 root
      return;
    }
    if (frames_.size() == 1 && frames_.back().node == directory.node) {
      return;  // the FAT32 root, entered by Root
    }
    while (frames_.size() > 1 && frames_.back().node != directory.parent) {
      frames_.pop_back();
    }
    const auto found = pending_.find(directory.node);
    Frame frame;
    frame.node = directory.node;
    if (found != pending_.end()) {
      allJoiner_.Entry(*frames_.back().under, found->second.name, found->second.shortName,
                       &frame.paths);
      Select(&frame.paths);
      pending_.erase(found);
    }
    frame.under = MakeUnder(frame.paths);
    frames_.push_back(std::move(frame));
  }

  void Entries(const WalkedDirectory& /*directory*/, std::size_t firstNode,
               Listing& listing) override {
    const Frame& frame = frames_.back();
    const NodePaths& under = *frame.under;
    auto raw = listing.rawNames.begin();
    for (std::size_t k = 0; k < listing.entries.size(); ++k) {
      const ListedEntry& listed = listing.entries[k];
      WalkedEntry entry;
      entry.node = firstNode + k;
      entry.name = listing.NameOf(listed);
      entry.shortName =
          std::string_view(listing.shortNames).substr(k * kDirNameBytes, kDirNameBytes);
      if (raw != listing.rawNames.end() && raw->first == k) {
        entry.raw = raw->second;
        ++raw;
      }
      entry.firstCluster = listed.firstCluster;
      entry.size = listed.size;
      entry.directory = listed.isDirectory;
      entry.deleted = listed.deleted;
      if (k < listing.stamps.size()) {
        entry.stamps = &listing.stamps[k];
      }
      bool selected = true;
      if (targets_ != nullptr) {
        shortJoiner_.Entry(under, entry.name, entry.shortName, &scratch_);
        selected = Select(&scratch_);
      }
      if (entry.directory && entry.firstCluster != 0 && !entry.deleted) {
        // The walk may take it later, or say why not.
        pending_[static_cast<std::uint32_t>(entry.node)] =
            PendingName{std::string(entry.name), std::string(entry.shortName)};
      }
      Node(entry, frame.under, selected);
    }
  }

  void Error(std::uint32_t node, std::string message) override {
    const Frame& frame = frames_.back();
    if (node == kRootRegion || node == frame.node) {
      Problem(frame.paths, message);
      return;
    }
    // An entry of the directory taken, which the walk does not follow.
    const auto found = pending_.find(node);
    if (found == pending_.end()) {
      return;  // not reached: the walk's errors name directories
    }
    NodePaths paths;
    allJoiner_.Entry(*frame.under, found->second.name, found->second.shortName, &paths);
    Select(&paths);
    pending_.erase(found);
    Problem(paths, message);
  }

 protected:
  // Each entry in the walk's order, the FAT32 root first, with the paths
  // its directory's entries start with (PathJoiner::Under, every form),
  // which stay as they are for as long as the caller keeps them.
  virtual void Node(const WalkedEntry& entry, const std::shared_ptr<const NodePaths>& under,
                    bool selected) = 0;
  // A problem the walk recorded, with the paths (every form) of the
  // directory or entry it is about: "/" for the root.
  virtual void Problem(const NodePaths& /*paths*/, const std::string& /*message*/) {}

  const fatview::CodePage& page() const { return page_; }

 private:
  // A directory on the way down: its paths, and what its entries' start with.
  struct Frame {
    std::uint32_t node = kNoParent;
    NodePaths paths;
    std::shared_ptr<const NodePaths> under;
  };
  // The names of a directory entry that the walk takes later.
  struct PendingName {
    std::string name;
    std::string shortName;
  };

  void EnterRoot(std::uint32_t node) {
    Frame frame;
    frame.node = node;
    frame.paths = PathJoiner::Root(drive_);
    Select(&frame.paths);
    frame.under = MakeUnder(frame.paths);
    frames_.push_back(std::move(frame));
  }

  static std::shared_ptr<const NodePaths> MakeUnder(const NodePaths& paths) {
    auto under = std::make_shared<NodePaths>();
    PathJoiner::Under(paths, under.get());
    return under;
  }

  // Whether paths (with selected its directory's) is selected, noting a
  // target met; sets paths->selected.
  bool Select(NodePaths* paths) {
    if (targets_ == nullptr) {
      paths->selected = true;
    } else if (targets_->contains(paths->shortOem)) {
      met_.insert(paths->shortOem);
      paths->selected = true;
    }
    return paths->selected;
  }

  const fatview::Geometry& layout_;
  const fatview::CodePage& page_;
  char drive_;
  const std::unordered_set<std::string>* targets_;
  PathJoiner shortJoiner_;
  PathJoiner allJoiner_;
  std::vector<Frame> frames_;
  // Directory entries with a first cluster that the walk has not taken, nor
  // said why not, yet: at most the directories on the way down and their
  // entries' directories.
  std::unordered_map<std::uint32_t, PendingName> pending_;
  std::unordered_set<std::string> met_;
  NodePaths scratch_;
};

}  // namespace fatextents::tool
