// The paths of files and directories as `fatextents files` prints them, in
// every form its outputs need (long, escaped for a terminal, 8.3 in the
// volume's bytes and decoded), put together a directory at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fatview/code_page.h"
#include "ondisk/short_name.h"
#include "text/escape.h"
#include "text/utf8.h"
#include "walk/entry_names.h"

namespace fatextents::tool {

// A node's paths in the forms the output needs, and whether the node is at
// or under a path that was asked for.
struct NodePaths {
  std::string path;        // "/DCIM/Long name.jpg" (JSON, CSV), each name as AppendPlainName has it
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

// Which of NodePaths' forms PathJoiner puts together; shortOem always.
enum class PathForms {
  kShortOnly,
  kPlain,  // path and shortUtf8, for JSON and CSV
  kText,   // text and shortText, for the terminal
  kAll,    // both, for the directories the walk goes through and the errors
};

// Puts the paths of entries together from their directory's paths and their
// own names, so that each directory's paths are put together once, whatever
// the number of its entries and the depth of the tree.
class PathJoiner {
 public:
  PathJoiner(const fatview::CodePage& page, PathForms forms) : page_(page), forms_(forms) {}

  // The root's paths: "/" and "C:\" for drive C.
  static NodePaths Root(char drive) {
    NodePaths paths;
    paths.path.assign(1, '/');
    paths.text.assign(1, '/');
    paths.shortOem.assign(1, drive);
    paths.shortOem += ":\\";
    paths.shortUtf8 = paths.shortOem;
    paths.shortText = paths.shortOem;
    return paths;
  }

  // What the paths of a directory's entries start with: its own paths and
  // the separators after them ("/" and "C:\" for the root, which hold
  // theirs already). selected is the directory's.
  static void Under(const NodePaths& directory, NodePaths* under) {
    *under = directory;
    if (under->path.size() > 1 || under->text.size() > 1) {
      under->path += '/';
      under->text += '/';
    }
    if (under->shortOem.back() != '\\') {
      under->shortOem += '\\';
      under->shortUtf8 += '\\';
      under->shortText += '\\';
    }
  }

  // The paths of an entry named name, with DIR_Name shortName (11 bytes), in
  // a directory whose entries' paths start with under (Under); selected is
  // left as under has it.
  void Entry(const NodePaths& under, std::string_view name, std::string_view shortName,
             NodePaths* paths) {
    if (Plain()) {
      paths->path.assign(under.path);
      AppendPlainNameFast(name, &paths->path);
    }
    if (Text()) {
      paths->text.assign(under.text);
      AppendTerminalName(name, &paths->text);
    }
    paths->shortOem.assign(under.shortOem);
    paths->shortWhole = under.shortWhole;
    paths->selected = under.selected;
    FormatShortName(reinterpret_cast<const std::uint8_t*>(shortName.data()), &name_);
    paths->shortOem += name_;
    if (Plain()) {
      paths->shortUtf8.assign(under.shortUtf8);
    }
    if (Text()) {
      paths->shortText.assign(under.shortText);
    }
    if (forms_ == PathForms::kShortOnly) {
      return;
    }
    std::string_view shown = name_;
    if (!IsAscii(name_)) {
      decoded_.clear();
      paths->shortWhole = AppendOemText(name_, page_, &decoded_) && paths->shortWhole;
      shown = decoded_;
    }
    if (Plain()) {
      AppendPlainNameFast(shown, &paths->shortUtf8);
    }
    if (Text()) {
      AppendTerminalName(shown, &paths->shortText);
    }
  }

 private:
  bool Plain() const { return forms_ == PathForms::kPlain || forms_ == PathForms::kAll; }
  bool Text() const { return forms_ == PathForms::kText || forms_ == PathForms::kAll; }

  const fatview::CodePage& page_;
  PathForms forms_;
  std::string name_;
  std::string decoded_;
};

}  // namespace fatextents::tool
