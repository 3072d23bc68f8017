// The paths of the model's nodes as `fatextents files` prints them, in
// every form its outputs need (long, escaped for a terminal, 8.3 in the
// volume's bytes and decoded), put together a directory at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fatview/code_page.h"
#include "model/volume_model.h"
#include "ondisk/short_name.h"
#include "output/escape.h"
#include "output/utf8.h"
#include "walk/entry_names.h"

namespace fatextents::tool {

// A node's paths in the forms the output needs, and whether the node is at
// or under a path that was asked for.
struct NodePaths {
  std::string path;        // "/DCIM/Long name.jpg" (JSON, CSV)
  std::string text;        // the same, each name escaped for a terminal (text)
  std::string shortOem;    // "C:\DCIM\LONGNA~1.JPG" in the volume's bytes
  std::string shortUtf8;   // shortOem decoded through the code page (JSON, CSV)
  std::string shortText;   // the same, each name escaped for a terminal (text)
  bool shortWhole = true;  // no byte of shortOem was lost in shortUtf8
  bool selected = false;
};

// Appends name as TerminalName shows it, copied as it is when it is plain
// printable ASCII without a "/" or "\", as nearly every name is.
inline void AppendTerminalName(std::string_view name, std::string* out) {
  // Bitwise, not short-circuit, so that the compiler checks many bytes at
  // once.
  unsigned odd = 0;
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    odd |= static_cast<unsigned>(static_cast<std::uint8_t>(byte - 0x20) > 0x7E - 0x20) |
           static_cast<unsigned>(byte == '/') | static_cast<unsigned>(byte == '\\');
  }
  if (odd == 0) {
    *out += name;
  } else {
    *out += TerminalName(name);
  }
}

// Which of NodePaths' forms PathBuilder puts together; shortOem and
// selected always.
enum class PathForms {
  kShortOnly,
  kPlain,  // path and shortUtf8, for JSON and CSV
  kText,   // text and shortText, for the terminal
};

// Puts the paths of nodes together from their names, keeping those of the
// last directory whose entries came: a directory's entries are one after
// another in the model, so each directory's path is put together once,
// whatever the number of its entries and the depth of the tree.
class PathBuilder {
 public:
  // With no targets, every node is selected; otherwise the nodes whose
  // short path (in the volume's bytes) is a target or lies under one.
  // drive is the letter the short paths start with.
  PathBuilder(const VolumeModel& model, const fatview::CodePage& page, char drive,
              const std::unordered_set<std::string>* targets, PathForms forms)
      : model_(model), page_(page), drive_(drive), targets_(targets), forms_(forms) {}

  // The paths of node; valid until the next call.
  const NodePaths& Of(std::size_t node) {
    const std::uint32_t parent = model_.nodes[node].parent;
    if (parent == kNoParent) {
      Top(node, &current_);
    } else {
      if (parent != directoryNode_ || fromTop_) {
        Full(parent, &directory_);
        directoryNode_ = parent;
        // The directory's paths and their separators, which each of its
        // entries then only adds its names to.
        Child(directory_, std::nullopt, &current_);
        prefix_ = {current_.path.size(), current_.text.size(), current_.shortOem.size(),
                   current_.shortUtf8.size(), current_.shortText.size()};
        fromTop_ = false;
      }
      current_.path.resize(prefix_[0]);
      current_.text.resize(prefix_[1]);
      current_.shortOem.resize(prefix_[2]);
      current_.shortUtf8.resize(prefix_[3]);
      current_.shortText.resize(prefix_[4]);
      current_.shortWhole = directory_.shortWhole;
      AddName(model_.NameOf(node), &current_);
      AddShortName(node, &current_);
      current_.selected = directory_.selected || IsTarget(current_.shortOem);
      return current_;
    }
    fromTop_ = true;  // current_ no longer holds the directory's paths
    return current_;
  }

 private:
  bool IsTarget(const std::string& shortOem) const {
    return targets_ == nullptr || targets_->contains(shortOem);
  }

  void AddShortName(std::size_t node, NodePaths* paths) {
    const std::string_view stored = model_.ShortNameOf(node);
    if (stored.empty()) {
      return;
    }
    FormatShortName(reinterpret_cast<const std::uint8_t*>(stored.data()), &name_);
    paths->shortOem += name_;
    if (forms_ == PathForms::kShortOnly) {
      return;
    }
    std::string& shown = forms_ == PathForms::kText ? paths->shortText : paths->shortUtf8;
    if (IsAscii(name_)) {
      if (forms_ == PathForms::kText) {
        AppendTerminalName(name_, &shown);
      } else {
        shown += name_;
      }
      return;
    }
    decoded_.clear();
    paths->shortWhole = AppendOemText(name_, page_, &decoded_) && paths->shortWhole;
    if (forms_ == PathForms::kText) {
      AppendTerminalName(decoded_, &shown);
    } else {
      shown += decoded_;
    }
  }

  void AddName(std::string_view name, NodePaths* paths) const {
    if (forms_ == PathForms::kText) {
      AppendTerminalName(name, &paths->text);
    } else if (forms_ == PathForms::kPlain) {
      paths->path += name;
    }
  }

  // A node the climb ends at: the FAT32 root ("/"), or an entry of the
  // FAT16 root, whose name is its path ("/NAME").
  void Top(std::size_t node, NodePaths* paths) {
    const std::string_view name = model_.NameOf(node);
    paths->path.assign(1, '/');
    paths->text.assign(1, '/');
    paths->shortOem.assign(1, drive_);
    paths->shortOem += ":\\";
    paths->shortUtf8 = paths->shortOem;
    paths->shortText = paths->shortOem;
    paths->shortWhole = true;
    if (!model_.IsRoot(node)) {
      AddName(name.substr(name.empty() ? 0 : 1), paths);
      AddShortName(node, paths);
    }
    paths->selected = IsTarget(paths->shortOem);
  }

  // The paths of node (or, without one, its directory's paths followed by
  // the separators) under parent's.
  void Child(const NodePaths& parent, std::optional<std::size_t> node, NodePaths* paths) {
    paths->path = parent.path;
    paths->text = parent.text;
    if (parent.path.size() > 1 || parent.text.size() > 1) {
      paths->path += '/';
      paths->text += '/';
    }
    if (node.has_value()) {
      AddName(model_.NameOf(*node), paths);
    }
    paths->shortOem = parent.shortOem;
    paths->shortUtf8 = parent.shortUtf8;
    paths->shortText = parent.shortText;
    paths->shortWhole = parent.shortWhole;
    if (paths->shortOem.back() != '\\') {
      paths->shortOem += '\\';
      paths->shortUtf8 += '\\';
      paths->shortText += '\\';
    }
    if (node.has_value()) {
      AddShortName(*node, paths);
      paths->selected = parent.selected || IsTarget(paths->shortOem);
    }
  }

  // The paths of any node, climbing to the top.
  void Full(std::size_t node, NodePaths* paths) {
    line_.assign(1, node);
    for (std::size_t i = node; model_.nodes[i].parent < i;) {
      i = model_.nodes[i].parent;
      line_.push_back(i);
    }
    Top(line_.back(), paths);
    NodePaths parent;
    for (std::size_t k = line_.size() - 1; k-- > 0;) {
      parent = *paths;
      Child(parent, line_[k], paths);
    }
  }

  const VolumeModel& model_;
  const fatview::CodePage& page_;
  char drive_;
  const std::unordered_set<std::string>* targets_;
  PathForms forms_;
  std::uint32_t directoryNode_ = kNoParent;
  NodePaths directory_;
  NodePaths current_;
  bool fromTop_ = true;                  // current_ holds a top node's paths, not the directory's
  std::array<std::size_t, 5> prefix_{};  // the lengths of current_'s strings under the directory
  std::vector<std::size_t> line_;
  std::string name_;
  std::string decoded_;
};

}  // namespace fatextents::tool
